#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace duskvane {

// Which of the read-back's findings the gamma device sets right again.
//
// A held level lost once (a resume, a console switch, a program that reset the ramp on
// its way out) is set again. A level that keeps being replaced belongs to a fight with
// another program (Night Light, redshift, another user's copy): writing back every few
// seconds would make the screen flicker between two ramps for as long as both run. So
// after kRepairsBeforeYielding repairs of one output within kFightWindowMs the next
// replacement is left alone, the person is told once, and the output stays with the other
// program until Duskvane writes a level of its own again (a level change, Day, Night or a
// level editor). Writes that follow a resume are not repairs and do not count.
class RepairPolicy {
public:
    static constexpr int kRepairsBeforeYielding = 3;
    static constexpr std::int64_t kFightWindowMs = 120'000;
    // Some systems reset the ramp again shortly after waking (a display that comes up
    // late, a compositor that reapplies its own): the first few checks after a resume.
    static constexpr std::int64_t kResumeGraceMs = 30'000;

    // Monotonic milliseconds; tests pass virtual time.
    using Now = std::function<std::int64_t()>;
    // Told once per fight: the output given up, by name.
    using YieldHandler = std::function<void(const std::string& outputName)>;

    RepairPolicy();

    void setClock(Now now) { now_ = std::move(now); }
    void setOnYield(YieldHandler handler) { onYield_ = std::move(handler); }

    // The output's held ramp was found replaced. True: write it back (and count it).
    // False: another program keeps setting it; leave it.
    bool allowRepair(std::uint64_t output, const std::string& outputName);
    // Whether the output was left to another program.
    bool yielded(std::uint64_t output) const;
    bool anyYielded() const;

    // Duskvane writes a level (or Day) of its own: every output is its own again and the
    // count starts afresh.
    void takeBack();
    // The system woke up: what is written now and for a short while is not a repair.
    void resumed();
    // The output is gone.
    void forget(std::uint64_t output);

private:
    struct Track {
        std::vector<std::int64_t> repairs;  // times of the counted repairs within the window
        bool yielded = false;
    };

    Now now_;
    YieldHandler onYield_;
    std::map<std::uint64_t, Track> tracks_;
    std::int64_t graceUntil_ = 0;
    bool graceSet_ = false;
};

}  // namespace duskvane
