#pragma once

#include <QtCore/QObject>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace duskvane {

// A thread of its own for calls that are slow (a monitor over DDC/CI takes tens of
// milliseconds a call, one that does not answer seconds; listing the monitors takes
// seconds), so that the thread that owns it never waits for one. Jobs run in order, one
// at a time; each hands back what is to happen with its result, which runs on the
// owner's thread.
//
// How results come back:
// - Posted (the program): through the owner's Qt event loop, as soon as one is in;
// - Collected (tests in virtual time, a process about to end): only when the owner
//   calls deliver(), usually after waitIdle().
class CallThread {
public:
    using Completion = std::function<void()>;
    using Job = std::function<Completion()>;
    enum class Delivery { Posted, Collected };

    // Must be made on the owner's thread (the one results come back to).
    explicit CallThread(Delivery delivery = Delivery::Posted);
    // Lets the job in hand finish, drops those still waiting and their results.
    ~CallThread();
    CallThread(const CallThread&) = delete;
    CallThread& operator=(const CallThread&) = delete;

    void run(Job job);
    // Whether every job given has run (its result may still wait for delivery).
    bool idle() const;
    // Waits until idle(), at most `within`; true when it is.
    bool waitIdle(std::chrono::milliseconds within) const;
    // Runs the results that are in, on the calling (owner's) thread.
    void deliver();

private:
    void work();

    const Delivery delivery_;
    // Lives on the owner's thread: a result posted to it runs there. Results still
    // posted when it goes are dropped with it.
    QObject receiver_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<Job> jobs_;
    std::deque<Completion> done_;
    bool working_ = false;
    bool stopping_ = false;
    // Last: started once everything it uses exists, joined before any of it goes.
    std::thread thread_;
};

}  // namespace duskvane
