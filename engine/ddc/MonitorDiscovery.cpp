#include "MonitorDiscovery.h"

#include <memory>

namespace duskvane {

MonitorDiscovery::MonitorDiscovery(Done done, Choose choose, CallThread::Delivery delivery) : thread_(delivery) {
    thread_.run([this, done = std::move(done), choose = std::move(choose)]() -> CallThread::Completion {
        // Completions are copied about; the choice owns its writers, so it travels shared.
        auto choice = std::make_shared<MonitorChoice>(choose());
        return [this, done, choice] {
            delivered_ = true;
            done(std::move(*choice));
        };
    });
}

bool MonitorDiscovery::finish(std::chrono::milliseconds within) {
    thread_.waitIdle(within);
    thread_.deliver();
    return delivered_;
}

}  // namespace duskvane
