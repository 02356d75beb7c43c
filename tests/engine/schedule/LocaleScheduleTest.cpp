#include <gtest/gtest.h>

#include <cstdio>

#include "EngineRig.h"
#include "Locales.h"
#include "engine/schedule/SunSchedule.h"

// The schedule under locales whose time format has no colon between hour and minute:
// 21時30 (ja_JP), 21时30 (zh_CN), 21시 30 (ko_KR), kl. 21.30 (nb_NO), 21.30 (fi_FI).
// The evening fade must start there just as under the C locale.

namespace duskvane::testing {
namespace {

constexpr std::int64_t kSecond = 1000;

struct LocaleCase {
    const char* name;
    bool colonSeparator;  // what the locale's own time format uses
};

constexpr LocaleCase kLocales[] = {
    {"C", true},           {"ja_JP.UTF-8", false}, {"zh_CN.UTF-8", false},
    {"ko_KR.UTF-8", false}, {"nb_NO.UTF-8", false}, {"fi_FI.UTF-8", false},
};

std::string TwoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

std::string AutomaticSettings(int downHour, int downMinute, int upHour, int upMinute) {
    const std::string dh = TwoDigits(downHour), dm = TwoDigits(downMinute);
    const std::string uh = TwoDigits(upHour), um = TwoDigits(upMinute);
    return "[BrightnessLevel]\r\nBrightness=128\r\nBrightMin=0\r\n[TimeDownBrightness]\r\nDownHour=" + dh +
           "\r\nDownMinute=" + dm + "\r\nDownTimeH=" + dh + "\r\nDownTimeM=" + dm +
           "\r\n[TimeUpBrightness]\r\nUpHour=" + uh + "\r\nUpMinute=" + um + "\r\nUpTimeH=" + uh +
           "\r\nUpTimeM=" + um + "\r\n[BrightnessAuto]\r\nHandAuto=1\r\n";
}

TEST(LocaleSchedule, TheFadeStartsUnderEveryLocale) {
    std::vector<std::string> names;
    for (const LocaleCase& c : kLocales) names.emplace_back(c.name);
    const LocaleStore store(names);

    for (const LocaleCase& c : kLocales) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(store.available(c.name))
            << "locale cannot be loaded or generated (Debian: the locales package gives localedef its sources)";
        const ScopedLocale locale(store, c.name);
        ASSERT_TRUE(locale.active());
        const SystemClock system;
        // Proof that the locale's time format was really read, not the C fallback.
        EXPECT_EQ(system.timeSeparator() == ":", c.colonSeparator) << system.timeSeparator();

        {
            // Virtual time with the locale's real separator: the down minute comes, the fade starts.
            EngineRig rig(21, 29, 59);
            rig.clock.setTimeSeparator(system.timeSeparator());
            rig.writeSettings(AutomaticSettings(21, 30, 6, 30));
            rig.create();
            rig.time.advanceBy(900);
            EXPECT_FALSE(rig.TimerDB->enabled()) << "21:29 is not the down time";
            rig.time.advanceBy(100);
            EXPECT_TRUE(rig.TimerDB->enabled());
            rig.time.advanceBy(28 * kSecond);
            EXPECT_EQ(rig.BrightVol.progress(), 127);
            EXPECT_EQ(rig.screen().red.at(1), 127 + 128) << "the ramp follows";
        }
        {
            // The real clock: the down time set to the minute it shows now matches on the next tick.
            EngineRig rig;
            BrightnessEngine engine(EngineControls{rig.DBHour, rig.DBMinute, rig.UBHour, rig.UBMinute, rig.Min_B,
                                                   rig.BrightVol, rig.DB, rig.UB, rig.MinMaxB, rig.BrightnessIn,
                                                   rig.CheckBox1, *rig.Timer1, *rig.TimerDB, *rig.TimerUB,
                                                   *rig.TimerMinBright, rig.shell},
                                    rig.gamma, system, rig.engine.settingsFile());
            bool matched = false;
            // A minute can turn between reading the clock and the tick; then try once more.
            for (int attempt = 0; attempt < 3 && !matched; ++attempt) {
                const LocalTime before = system.now();
                const int upHour = (before.hour + 12) % 24;
                rig.writeSettings(AutomaticSettings(before.hour, before.minute, upHour, before.minute));
                engine.FormCreate();
                engine.Timer1Timer();
                const LocalTime after = system.now();
                if (after.hour != before.hour || after.minute != before.minute) continue;
                matched = true;
                EXPECT_TRUE(rig.TimerDB->enabled()) << rig.downText();
                EXPECT_FALSE(rig.TimerUB->enabled());
            }
            EXPECT_TRUE(matched) << "the minute kept turning";
        }
    }
}

// The sun's coordinates are read and written with "." under locales whose numbers take
// a decimal comma, and the status writes its latitude the same way.
TEST(LocaleSchedule, CoordinatesKeepTheirDecimalPointUnderADecimalCommaLocale) {
    const std::vector<std::string> names{"nb_NO.UTF-8", "de_DE.UTF-8"};
    const LocaleStore store(names);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(store.available(name))
            << "locale cannot be loaded or generated (Debian: the locales package gives localedef its sources)";
        const ScopedLocale locale(store, name);
        ASSERT_TRUE(locale.active());
        char number[16];
        std::snprintf(number, sizeof number, "%.1f", 1.5);
        ASSERT_STREQ(number, "1,5") << "the locale's own decimal point";

        EngineRig rig(12, 0, 0);
        rig.clock.setDate({2026, 6, 21});
        rig.clock.setZone("Europe/Oslo", 7200);
        rig.writeSettings("[SunSchedule]\r\nFollowSun=1\r\nLatitude=69.6\r\nLongitude=18.95\r\n");
        rig.create();
        EXPECT_EQ(rig.engine.sunSchedule().settings().location, (GeoPoint{69.6, 18.95}));
        ASSERT_TRUE(rig.engine.sunSchedule().today());
        EXPECT_EQ(rig.engine.sunSchedule().today()->whyNoFade, "the sun does not set at 69.6\u00B0 N on 21 June");

        SunScheduleSettings oslo = rig.engine.sunSchedule().settings();
        oslo.location = GeoPoint{59.9167, 10.75};
        rig.engine.sunSchedule().apply(oslo);
        rig.engine.FormDestroy();
        EXPECT_NE(rig.readSettings().find("\r\nLatitude=59.9167\r\nLongitude=10.75\r\n"), std::string::npos)
            << rig.readSettings();
    }
}

}  // namespace
}  // namespace duskvane::testing
