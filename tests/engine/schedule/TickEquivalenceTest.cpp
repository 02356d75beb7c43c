// The tick scheduler against the plain 100 ms Timer1 it replaces: both engines get the
// same seeded day of inputs in virtual time, quits and starts among them, and everything
// a person or the screen could tell apart must be the same.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "EngineRig.h"

namespace duskvane::testing {
namespace {

constexpr std::int64_t kTick = 100;
constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

bool SameDisplay(const EngineRig& a, const EngineRig& b) {
    return a.DB.caption() == b.DB.caption() && a.UB.caption() == b.UB.caption() &&
           a.MinMaxB.caption() == b.MinMaxB.caption() && a.BrightnessIn.caption() == b.BrightnessIn.caption() &&
           a.shell.title() == b.shell.title() && a.CheckBox1.caption() == b.CheckBox1.caption() &&
           a.CheckBox1.checked() == b.CheckBox1.checked() && a.DB.enabled() == b.DB.enabled() &&
           a.UB.enabled() == b.UB.enabled() && a.MinMaxB.enabled() == b.MinMaxB.enabled() &&
           a.BrightnessIn.enabled() == b.BrightnessIn.enabled() && a.TimerDB->enabled() == b.TimerDB->enabled() &&
           a.TimerUB->enabled() == b.TimerUB->enabled();
}

// What the window shows besides the screen: the tick's captions and title, and the
// mode box with the group boxes it locks; and which fades are on.
std::string Display(const EngineRig& rig) {
    std::ostringstream s;
    s << rig.DB.caption() << " | " << rig.UB.caption() << " | " << rig.MinMaxB.caption() << " | "
      << rig.BrightnessIn.caption() << " | " << rig.shell.title() << " | " << rig.CheckBox1.caption()
      << (rig.CheckBox1.checked() ? "+" : "-") << rig.DB.enabled() << rig.UB.enabled() << rig.MinMaxB.enabled()
      << rig.BrightnessIn.enabled() << " | fades " << rig.TimerDB->enabled() << rig.TimerUB->enabled();
    return s.str();
}

// Every ramp write: the level it showed and its time rounded up to the reference's tick.
struct RampWrite {
    std::int64_t tick;
    int top;
    bool operator==(const RampWrite&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RampWrite& w) {
    return out << "{" << w.tick / kSecond << "." << w.tick % kSecond << " s: " << w.top << "}";
}

// One engine under test, quit and started again now and then as a person does: each start
// is a new rig with the same settings file and last-look record, and the wall clock goes
// on where it was. Every ramp write is noted with its time in the test's own time.
class Program {
public:
    Program(EngineRig::Tick mode, int hour, int minute, int phase) : mode_(mode) {
        rigs_.push_back(std::make_unique<EngineRig>(hour, minute, 0, std::vector<MemoryGammaBackend::Output>{}, mode));
        rig().clock.jumpSilentlyBy(kTick - phase);
        watch();
    }

    EngineRig& rig() { return *rigs_.back(); }
    const EngineRig& rig() const { return *rigs_.back(); }
    void advanceTo(std::int64_t t) { rig().time.advanceTo(t - offset_); }

    void create() {
        rig().create();
        note();
    }
    void note() {
        if (rig().backend->writeCount() == writes_) return;
        writes_ = rig().backend->writeCount();
        const std::int64_t t = offset_ + rig().time.now();
        log.push_back({(t + kTick - 1) / kTick * kTick, rig().screen().red.at(1)});
    }
    // Quit at `t` (a whole tick of the reference) and started again at once.
    void restart(std::int64_t t) {
        advanceTo(t);
        rig().engine.Dispatch([this] { rig().engine.FormDestroy(); });
        note();
        const VirtualClock& clock = rig().clock;
        const std::int64_t wallMs = clock.localMinute() * kMinute + clock.msOfDay() % kMinute;
        // The rig before keeps the folder with the files.
        rigs_.push_back(std::make_unique<EngineRig>(0, 0, 0, std::vector<MemoryGammaBackend::Output>{}, mode_,
                                                    rig().files));
        rig().clock.jumpSilentlyBy(wallMs);
        offset_ = t;
        writes_ = 0;
        watch();
        create();
    }

    std::vector<RampWrite> log;

private:
    void watch() {
        rig().time.afterEachTick = [this] { note(); };
    }

    EngineRig::Tick mode_;
    std::vector<std::unique_ptr<EngineRig>> rigs_;
    std::int64_t offset_ = 0;  // the test's time when the current rig's time began
    int writes_ = 0;
};

// A settings file as a user's might look after some years, with values out of range.
std::string RandomSettings(std::mt19937& random, int startHour, int startMinute) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    auto chance = [&](int percent) { return pick(1, 100) <= percent; };
    auto near = [&](int minutesAhead) {
        const int m = (startHour * 60 + startMinute + minutesAhead) % (24 * 60);
        return std::pair{m / 60, m % 60};
    };
    // Down and up times near the start so the day has matches, across midnight at times.
    auto [downH, downM] = near(pick(1, 90));
    auto [upH, upM] = near(pick(0, 1) ? pick(60, 600) : pick(-30 + 24 * 60, 24 * 60 - 1));
    if (chance(15)) std::tie(upH, upM) = std::pair{downH, downM};  // equal times
    auto text = [&](int v) {
        if (chance(8)) return std::to_string(v);  // one digit, never matches
        char buf[8];
        std::snprintf(buf, sizeof buf, "%02d", v);
        return std::string(buf);
    };
    const int level = chance(20) ? pick(-20, 300) : pick(1, 150);
    const int minimum = chance(20) ? pick(-5, 200) : pick(0, 127);
    auto number = [&](int v, int max) { return chance(10) ? pick(-3, max + 40) : v; };
    std::ostringstream s;
    s << "[BrightnessLevel]\r\nBrightness=" << level << "\r\nBrightMin=" << minimum
      << "\r\n[TimeDownBrightness]\r\nDownHour=" << number(downH, 23) << "\r\nDownMinute=" << number(downM, 59)
      << "\r\nDownTimeH=" << text(downH) << "\r\nDownTimeM=" << text(downM)
      << "\r\n[TimeUpBrightness]\r\nUpHour=" << number(upH, 23) << "\r\nUpMinute=" << number(upM, 59)
      << "\r\nUpTimeH=" << text(upH) << "\r\nUpTimeM=" << text(upM) << "\r\n[BrightnessAuto]\r\nHandAuto="
      << (chance(80) ? "1" : "0") << "\r\n";
    return s.str();
}

using Handler = void (BrightnessEngine::*)();
constexpr Handler kPresses[] = {
    &BrightnessEngine::Button1MouseDown,  &BrightnessEngine::Button2MouseDown,  &BrightnessEngine::Button3MouseDown,
    &BrightnessEngine::Button4MouseDown,  &BrightnessEngine::Button5MouseDown,  &BrightnessEngine::Button6MouseDown,
    &BrightnessEngine::Button7MouseDown,  &BrightnessEngine::Button8MouseDown,  &BrightnessEngine::Button9MouseDown,
    &BrightnessEngine::Button10MouseDown, &BrightnessEngine::Button11MouseDown, &BrightnessEngine::Button12MouseDown,
};

// One user or system action, applied the same way to both engines.
struct Input {
    enum Kind { Press, Release, Day, Night, ModeClick, ClockJump, JumpNearMatch, Resume, Restart } kind;
    int value = 0;  // button index, the jump in ms, or the second around the down (< 0) or up time
};

void Apply(EngineRig& rig, const Input& input) {
    BrightnessEngine& e = rig.engine;
    switch (input.kind) {
        case Input::Press:
            // In automatic mode the group boxes are locked and their buttons take no press.
            // (Were they free, a held minute button sweeping through the current minute
            // would start a fade under the scheduled tick and only now and then under the
            // 100 ms one, which may not sample that text at all.)
            if (!rig.CheckBox1.checked()) e.Dispatch([&] { (e.*kPresses[input.value])(); });
            break;
        case Input::Release: e.Dispatch([&] { e.Button1MouseUp(); }); break;
        case Input::Day: e.Dispatch([&] { e.RestoreClick(); }); break;
        case Input::Night: e.Dispatch([&] { e.MinBrightClick(); }); break;
        case Input::ModeClick:
            // As the window: the box changes its state, then its click handler runs.
            rig.CheckBox1.setChecked(!rig.CheckBox1.checked());
            e.Dispatch([&] { e.CheckBox1Click(); });
            break;
        case Input::ClockJump: rig.clock.jumpBy(input.value); break;  // told, as Linux tells
        case Input::JumpNearMatch: break;                                // made a ClockJump first
        case Input::Restart: break;                                      // the test's own step
        case Input::Resume:
            // Asleep: the clock moved on unseen; then the resume notice, as the window takes it.
            rig.clock.jumpSilentlyBy(input.value);
            e.Dispatch([&] { e.CatchUpMissedMinute(); });
            if (rig.tick) rig.tick->wallClockChanged();
            break;
    }
}

class TickEquivalence : public ::testing::TestWithParam<unsigned> {};

TEST_P(TickEquivalence, ADayOfInputsLooksTheSameAsUnderThe100msTick) {
    std::mt19937 random(GetParam());
    auto pick = [&](std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(random);
    };
    const int hour = static_cast<int>(pick(0, 23)), minute = static_cast<int>(pick(0, 59));
    // The reference ticks at whole 100 ms of virtual time; the minute turns at `phase` ms
    // past one of them. Jumps are whole seconds and keep it there; inputs come between ticks.
    const int phase = static_cast<int>(pick(1, 90));
    Program referenceRun(EngineRig::Tick::Every100ms, hour, minute, phase);
    Program scheduledRun(EngineRig::Tick::Scheduled, hour, minute, phase);
    const std::string settings = RandomSettings(random, hour, minute);
    SCOPED_TRACE("seed " + std::to_string(GetParam()) + ", start " + std::to_string(hour) + ":" +
                 std::to_string(minute) + ", phase " + std::to_string(phase) + "\n" + settings);
    for (Program* run : {&referenceRun, &scheduledRun}) {
        run->rig().writeSettings(settings);
        run->create();
    }

    // The inputs of the day, each at 50 ms past a tick.
    std::vector<std::pair<std::int64_t, Input>> inputs;
    for (std::int64_t t = 0;;) {
        t += pick(0, 3) == 0 ? pick(1, 20) * kSecond : pick(1, 90) * kMinute;
        t = t / kTick * kTick + 50;
        if (t >= kDay) break;
        const int kind = static_cast<int>(pick(0, 11));
        if (kind <= 2) {
            inputs.push_back({t, {Input::Press, static_cast<int>(pick(0, 11))}});
            t += pick(1, 80) * kTick;
            inputs.push_back({t, {Input::Release}});
        } else if (kind == 3) {
            inputs.push_back({t, {Input::Day}});
        } else if (kind == 4) {
            inputs.push_back({t, {Input::Night}});
        } else if (kind <= 6) {
            inputs.push_back({t, {Input::ModeClick}});
        } else if (kind == 7) {
            if (pick(0, 1))
                inputs.push_back({t, {Input::ClockJump, static_cast<int>(pick(-3, 3) * kHour)}});
            else
                inputs.push_back({t, {Input::Resume, static_cast<int>(pick(1, 14 * 60) * kMinute)}});
        } else if (kind == 8) {
            // Near the turn into the down or up minute: fades start, stop and meet there.
            inputs.push_back({t, {Input::JumpNearMatch, static_cast<int>(pick(1, 200) * (pick(0, 1) ? 1 : -1))}});
        } else if (kind <= 10) {
            inputs.push_back({t, {Input::ClockJump, static_cast<int>(pick(-90, 90) * kSecond)}});
        } else {
            inputs.push_back({t, {Input::Restart}});
        }
    }

    std::size_t next = 0;
    std::size_t restarts = 0;
    for (std::int64_t t = kTick; t <= kDay; t += kTick) {
        while (next < inputs.size() && inputs[next].first < t) {
            auto [at, input] = inputs[next++];
            if (input.kind == Input::Restart) {
                // Quit on a tick, so the new reference ticks on whole 100 ms as before.
                referenceRun.restart(t);
                scheduledRun.restart(t);
                ++restarts;
                continue;
            }
            referenceRun.advanceTo(at);
            scheduledRun.advanceTo(at);
            EngineRig& reference = referenceRun.rig();
            if (input.kind == Input::JumpNearMatch) {
                // To a whole second from 20 s before to 80 s after the time the texts show.
                const std::string& h = input.value < 0 ? reference.DBHour.text() : reference.UBHour.text();
                const std::string& m = input.value < 0 ? reference.DBMinute.text() : reference.UBMinute.text();
                const std::int64_t target = (std::atoi(h.c_str()) * 60 + std::atoi(m.c_str())) * kMinute +
                                            (std::abs(input.value) % 100 - 20) * kSecond;
                const std::int64_t now = reference.clock.msOfDay() / kSecond * kSecond;
                input = {Input::ClockJump, static_cast<int>(((target - now) % kDay + kDay) % kDay)};
            }
            Apply(reference, input);
            Apply(scheduledRun.rig(), input);
            referenceRun.note();
            scheduledRun.note();
        }
        referenceRun.advanceTo(t);
        scheduledRun.advanceTo(t);
        // The scheduled tick shows a change at once, the reference at its next tick; at
        // each tick both show the same.
        if (!SameDisplay(referenceRun.rig(), scheduledRun.rig())) {
            ASSERT_EQ(Display(referenceRun.rig()), Display(scheduledRun.rig())) << "at " << t << " ms";
        }
    }

    EngineRig& reference = referenceRun.rig();
    EngineRig& scheduled = scheduledRun.rig();
    EXPECT_EQ(referenceRun.log, scheduledRun.log);
    EXPECT_EQ(reference.TimerDB->enabled(), scheduled.TimerDB->enabled());
    EXPECT_EQ(reference.TimerUB->enabled(), scheduled.TimerUB->enabled());
    EXPECT_EQ(reference.shell.errors, scheduled.shell.errors);
    reference.engine.Dispatch([&] { reference.engine.FormDestroy(); });
    scheduled.engine.Dispatch([&] { scheduled.engine.FormDestroy(); });
    EXPECT_EQ(reference.readSettings(), scheduled.readSettings());
    EXPECT_EQ(reference.screen().red, scheduled.screen().red);
    // The day did something worth comparing.
    EXPECT_GT(referenceRun.log.size(), 1u);
    RecordProperty("restarts", static_cast<int>(restarts));
}

// Seven seeded days: a week of inputs, one day per case so they run side by side.
INSTANTIATE_TEST_SUITE_P(AWeek, TickEquivalence, ::testing::Range(1u, 8u));

}  // namespace
}  // namespace duskvane::testing
