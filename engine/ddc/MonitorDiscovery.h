#pragma once

#include <chrono>
#include <functional>

#include "CallThread.h"
#include "MonitorChoice.h"

namespace duskvane {

// Finds the monitors whose own brightness can be set (ChooseMonitorBacklights, which
// probes every bus and takes seconds) on a thread of its own, and hands the choice to
// `done` on the owner's thread once it is in.
class MonitorDiscovery {
public:
    using Done = std::function<void(MonitorChoice)>;
    using Choose = std::function<MonitorChoice()>;

    explicit MonitorDiscovery(Done done, Choose choose = ChooseMonitorBacklights,
                              CallThread::Delivery delivery = CallThread::Delivery::Posted);
    // Waits for a search under way to end (it cannot be cut short); its result is dropped.
    ~MonitorDiscovery() = default;

    // Waits, at most `within`, for the choice and hands it over; true once it was.
    bool finish(std::chrono::milliseconds within);
    bool delivered() const { return delivered_; }

private:
    bool delivered_ = false;
    CallThread thread_;
};

}  // namespace duskvane
