// The real program following the sun, under libfaketime on a summer day: with no
// coordinates it finds Oslo from TZ=Europe/Oslo and shows that day's sunset and sunrise
// as its down and up times (--status --json carries the gauges' texts); the file keeps
// the user's own times. A zone without a place shows no times and says what to do.
#include <gtest/gtest.h>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include "ProgramRun.h"

namespace duskvane {
namespace {

using namespace xtest;

const std::string kFollowingTheSun =
    "[BrightnessLevel]\r\nBrightness=128\r\nBrightMin=0\r\n"
    "[TimeDownBrightness]\r\nDownHour=21\r\nDownMinute=30\r\nDownTimeH=21\r\nDownTimeM=30\r\n"
    "[TimeUpBrightness]\r\nUpHour=6\r\nUpMinute=30\r\nUpTimeH=06\r\nUpTimeM=30\r\n"
    "[BrightnessAuto]\r\nHandAuto=1\r\n"
    "[SunSchedule]\r\nFollowSun=1\r\nLatitude=\r\nLongitude=\r\nDownOffset=0\r\nUpOffset=0\r\n";

int MinuteOf(const std::string& text) { return std::stoi(text.substr(0, 2)) * 60 + std::stoi(text.substr(3, 2)); }

class SunScheduleProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ProgramAvailable()) GTEST_SKIP() << "the duskvane executable is not built: " << ProgramUnderTest();
        ASSERT_FALSE(FakeTimeLibrary().empty()) << "libfaketime is not installed (Debian: faketime)";
        std::string error;
        server = XServer::StartXvfb(&error);
        ASSERT_TRUE(server) << error;
    }

    // Starts the copy at noon on 21 June 2026, ten times faster (the splash takes a
    // second), in zone `tz`; its --status --json once it answers.
    QJsonObject startAndAskStatus(ProgramRun& run, const std::string& tz) {
        run.start(server->display(), {},
                  {{"LD_PRELOAD", FakeTimeLibrary().string()}, {"FAKETIME", "@2026-06-21 12:00:00 x10"}, {"TZ", tz}});
        std::string json;
        const bool answered = PollUntil(
            [&] {
                const auto log = run.folder() / "status.json";
                auto status = run.launch(server->display(), {"--status", "--json"}, {}, log);
                const auto exit = status->waitExit(10s);
                json = ReadFile(log);
                return exit && WIFEXITED(*exit) && WEXITSTATUS(*exit) == 0;
            },
            kStartTimeout, 250ms);
        EXPECT_TRUE(answered) << "the running copy never answered --status\n" << run.output();
        return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    }

    std::unique_ptr<XServer> server;
};

TEST_F(SunScheduleProgram, OsloFromTheTimeZoneGivesThatDaysSunsetAndSunrise) {
    ProgramRun run(kFollowingTheSun);
    const QJsonObject status = startAndAskStatus(run, "Europe/Oslo");
    // Oslo (59°55' N, 10°45' E, zone.tab's place of Europe/Oslo) on 21 June 2026 by
    // PyEphem (tests/engine/schedule/sun_almanac.py): sunset 22:44, sunrise 03:54.
    const std::string down = status["down"].toString().toStdString();
    const std::string up = status["up"].toString().toStdString();
    ASSERT_EQ(down.size(), 5u) << down;
    ASSERT_EQ(up.size(), 5u) << up;
    EXPECT_LE(std::abs(MinuteOf(down) - MinuteOf("22:44")), 1) << down;
    EXPECT_LE(std::abs(MinuteOf(up) - MinuteOf("03:54")), 1) << up;
    EXPECT_EQ(status["line"].toString().toStdString().rfind("level 128, automatic mode, down " + down + ", up " + up, 0),
              0u)
        << status["line"].toString().toStdString();
    // The sun's own times (no offsets here, so the fades' too) and where the place came from.
    EXPECT_TRUE(status["follow_sun"].toBool());
    EXPECT_EQ(status["sunset"].toString().toStdString(), down);
    EXPECT_EQ(status["sunrise"].toString().toStdString(), up);
    ASSERT_TRUE(status["location"].isObject()) << QJsonDocument(status).toJson().toStdString();
    const QJsonObject location = status["location"].toObject();
    EXPECT_NEAR(location["latitude"].toDouble(), 59 + 55 / 60.0, 1e-9);
    EXPECT_NEAR(location["longitude"].toDouble(), 10 + 45 / 60.0, 1e-9);
    EXPECT_EQ(location["from"].toString(), "time zone Europe/Oslo");
    EXPECT_EQ(status["warmth"].toInt(-1), 6500);
    EXPECT_EQ(status["night_warmth"].toInt(-1), 6500);
    EXPECT_NE(status["line"].toString().toStdString().find(
                  ", sunset " + down + ", sunrise " + up +
                  " at 59\u00B055\u2032 N, 10\u00B045\u2032 E (from time zone Europe/Oslo)"),
              std::string::npos)
        << status["line"].toString().toStdString();

    ASSERT_TRUE(StopPolitely(run, SIGTERM));
    EXPECT_EQ(ReadFile(run.ini()), kFollowingTheSun) << "the user's 21:30 and 06:30 stay in the file";
}

TEST_F(SunScheduleProgram, AZoneWithoutAPlaceShowsNoTimesAndAsksForCoordinates) {
    ProgramRun run(kFollowingTheSun);
    const QJsonObject status = startAndAskStatus(run, "UTC");
    EXPECT_EQ(status["down"].toString(), "--:--");
    EXPECT_EQ(status["up"].toString(), "--:--");
    EXPECT_EQ(status["mode"].toString(), "automatic");
    EXPECT_EQ(status["next"].toString(), "none");
    EXPECT_TRUE(status["follow_sun"].toBool());
    for (const char* none : {"sunset", "sunrise", "location"}) EXPECT_TRUE(status[none].isNull()) << none;
    const std::string why = "the time zone UTC names no place to take the sun's times from: give a latitude and longitude";
    EXPECT_NE(status["line"].toString().toStdString().find(why), std::string::npos)
        << status["line"].toString().toStdString();
    ASSERT_TRUE(StopPolitely(run, SIGTERM));
    EXPECT_NE(run.output().find("duskvane: " + why), std::string::npos) << run.output();
}

}  // namespace
}  // namespace duskvane
