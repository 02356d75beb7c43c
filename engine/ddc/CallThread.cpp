#include "CallThread.h"

#include <QtCore/QMetaObject>

namespace duskvane {

CallThread::CallThread(Delivery delivery) : delivery_(delivery), thread_([this] { work(); }) {}

CallThread::~CallThread() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    changed_.notify_all();
    thread_.join();
}

void CallThread::run(Job job) {
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    changed_.notify_all();
}

bool CallThread::idle() const {
    const std::lock_guard lock(mutex_);
    return jobs_.empty() && !working_;
}

bool CallThread::waitIdle(std::chrono::milliseconds within) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, within, [this] { return jobs_.empty() && !working_; });
}

void CallThread::deliver() {
    std::deque<Completion> done;
    {
        const std::lock_guard lock(mutex_);
        done.swap(done_);
    }
    for (auto& completion : done)
        if (completion) completion();
}

void CallThread::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            working_ = true;
        }
        Completion completion = job();
        {
            const std::lock_guard lock(mutex_);
            done_.push_back(std::move(completion));
            working_ = false;
        }
        changed_.notify_all();
        // The receiver outlives this thread (the destructor joins first).
        if (delivery_ == Delivery::Posted)
            QMetaObject::invokeMethod(&receiver_, [this] { deliver(); }, Qt::QueuedConnection);
    }
}

}  // namespace duskvane
