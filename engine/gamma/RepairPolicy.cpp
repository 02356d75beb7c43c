#include "RepairPolicy.h"

#include <algorithm>
#include <chrono>

namespace duskvane {

RepairPolicy::RepairPolicy()
    : now_([] {
          return std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
              .count();
      }) {}

bool RepairPolicy::allowRepair(std::uint64_t output, const std::string& outputName) {
    auto& track = tracks_[output];
    if (track.yielded) return false;
    const std::int64_t now = now_();
    if (graceSet_ && now < graceUntil_) return true;
    std::erase_if(track.repairs, [now](std::int64_t at) { return now - at >= kFightWindowMs; });
    if (static_cast<int>(track.repairs.size()) < kRepairsBeforeYielding) {
        track.repairs.push_back(now);
        return true;
    }
    track.yielded = true;
    track.repairs.clear();
    if (onYield_) onYield_(outputName);
    return false;
}

bool RepairPolicy::yielded(std::uint64_t output) const {
    const auto it = tracks_.find(output);
    return it != tracks_.end() && it->second.yielded;
}

bool RepairPolicy::anyYielded() const {
    return std::any_of(tracks_.begin(), tracks_.end(), [](const auto& entry) { return entry.second.yielded; });
}

void RepairPolicy::takeBack() { tracks_.clear(); }

void RepairPolicy::resumed() {
    // The monotonic clock stands still during sleep: repairs from before it would seem
    // recent. A fight given up stays given up.
    for (auto& [output, track] : tracks_) track.repairs.clear();
    graceUntil_ = now_() + kResumeGraceMs;
    graceSet_ = true;
}

void RepairPolicy::forget(std::uint64_t output) { tracks_.erase(output); }

}  // namespace duskvane
