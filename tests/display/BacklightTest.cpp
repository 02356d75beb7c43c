// Backlight first with the real program on Xvfb: the backlight is a fake sysfs tree
// (DUSKVANE_SYSFS) with a writable brightness file and no D-Bus service answers, so the
// file itself is the way. The ramp is read back through RandR, the backlight from the
// file: Night splits the light, a person's value is kept, a crash and --reset give the
// backlight back, and a file the program's user may not write leaves the dimming to the
// colours, with the status saying why.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>

#include "FakeSysfs.h"
#include "ProgramRun.h"
#include "UserProgram.h"
#include "XServerHarness.h"
#include "engine/gamma/RampRecipe.h"

namespace duskvane {
namespace {

using namespace xtest;

const std::string kBacklightFirst =
    "[BrightnessLevel]\r\nBrightness=128\r\nBrightMin=0\r\n[BrightnessAuto]\r\nHandAuto=0\r\n"
    "[HardwareBrightness]\r\nBacklightFirst=1\r\n";

struct Outcome {
    int status = -1;  // exit status, -1 when it did not end by itself
    std::string output;
};

// A panel at 150 of 1000 with the default floor of 100: Night (half the light, 75) puts
// the backlight at its floor and the colours at 75/100, which is level 64's ramp.
class BacklightProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ProgramAvailable()) GTEST_SKIP() << "the duskvane executable is not built: " << ProgramUnderTest();
        std::string error;
        server = XServer::StartXvfb(&error);
        ASSERT_TRUE(server) << error;
        client = std::make_unique<XGammaClient>(server->display());
        const auto crtc = client->gammaCrtcs().at(0);
        crtcId = crtc.id;
        startup = ScaledRamp(crtc.gammaSize, 200, 200, 200);
        night = ResampleToSize(BuildLevelRamp(64), crtc.gammaSize);
        client->write(crtcId, startup);
        sysfs.add({"intel_backlight", "raw", 1000, 150, "enabled"});
        // No bus answers: neither a desktop's service nor logind takes the backlight.
        env = {{"DUSKVANE_SYSFS", sysfs.root().string()},
               {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (noBus.path() / "session").string()},
               {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (noBus.path() / "system").string()}};
    }

    ChannelRamps screen() { return client->read(crtcId); }
    std::int64_t backlight() const { return sysfs.brightness("intel_backlight"); }

    Outcome command(ProgramRun& run, std::vector<std::string> args) {
        const auto log = run.folder() / "command.log";
        auto child = run.launch(server->display(), std::move(args), env, log);
        const auto status = child->waitExit(15s);
        return {status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, ReadFile(log)};
    }
    // The status line once the window answers (it answers only after its first level).
    std::string statusWhenUp(ProgramRun& run) {
        Outcome status;
        PollUntil([&] { return (status = command(run, {"--status"})).status == 0; }, kStartTimeout, 250ms);
        return status.output;
    }
    ::testing::AssertionResult shows(std::int64_t value, const ChannelRamps& ramp, std::chrono::milliseconds within = 5s) {
        if (PollUntil([&] { return backlight() == value && screen() == ramp; }, within, 50ms))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "backlight " << backlight() << " (not " << value << "); "
                                             << DescribeDifference(screen(), ramp);
    }
    void crash(ProgramRun& run) {
        run.process().signal(SIGKILL);
        const auto status = run.process().waitExit(5s);
        ASSERT_TRUE(status && WIFSIGNALED(*status)) << "the program did not die";
    }
    std::filesystem::path recordFile(const ProgramRun& run) const {
        return run.runtime() / "duskvane" / ("backlight-_" + server->display().substr(1) + ".0.rec");
    }

    std::unique_ptr<XServer> server;
    std::unique_ptr<XGammaClient> client;
    std::uint32_t crtcId = 0;
    ChannelRamps startup, night;
    testing::FakeSysfs sysfs;
    ScratchDir noBus;
    ProgramRun::Env env;
};

TEST_F(BacklightProgram, NightPutsTheBacklightAtItsFloorAndTheRampAtTheRest) {
    ProgramRun run(kBacklightFirst);
    run.start(server->display(), {}, env);
    const std::string up = statusWhenUp(run);
    EXPECT_NE(up.find("level 128, hand mode"), std::string::npos) << up << run.output();
    EXPECT_NE(up.find("backlight 15 %, colours 100 %"), std::string::npos) << up;
    EXPECT_EQ(backlight(), 150);

    ASSERT_EQ(command(run, {"--night"}).status, 0);
    EXPECT_TRUE(shows(100, night));
    const Outcome status = command(run, {"--status"});
    EXPECT_NE(status.output.find("level 1, hand mode, down 21:30, up 06:30, minimum 0, warmth 6500 K, backlight 10 %, colours 75 %"),
              std::string::npos)
        << status.output;
    const Outcome json = command(run, {"--status", "--json"});
    EXPECT_NE(json.output.find("\"backlight\":10"), std::string::npos) << json.output;
    EXPECT_NE(json.output.find("\"colours\":75"), std::string::npos) << json.output;
    EXPECT_TRUE(std::filesystem::exists(recordFile(run)));

    ASSERT_TRUE(StopPolitely(run, SIGTERM));
    EXPECT_EQ(backlight(), 150);
    EXPECT_EQ(screen(), startup) << DescribeDifference(screen(), startup);
    EXPECT_FALSE(std::filesystem::exists(recordFile(run)));
    EXPECT_NE(ReadFile(run.ini()).find("[HardwareBrightness]\r\nBacklightFirst=1\r\nFloorPercent=10\r\n"),
              std::string::npos)
        << ReadFile(run.ini());
}

// The keys change the backlight while the screen is dim: the program finds the value at
// its next check, keeps it and shows it; "Day" and the exit leave it, as it is not ours.
// Without such a change "Day" gives the start-up value back.
TEST_F(BacklightProgram, APersonsValueIsKeptAndDayGivesBackOnlyWhereOursShows) {
    ProgramRun run(kBacklightFirst);
    run.start(server->display(), {}, env);
    statusWhenUp(run);
    ASSERT_EQ(command(run, {"--night"}).status, 0);
    ASSERT_TRUE(shows(100, night));
    ASSERT_EQ(command(run, {"--day"}).status, 0);
    EXPECT_TRUE(shows(150, startup));

    ASSERT_EQ(command(run, {"--night"}).status, 0);
    ASSERT_TRUE(shows(100, night));
    sysfs.setBrightness("intel_backlight", 300);
    Outcome status;
    EXPECT_TRUE(PollUntil([&] { return (status = command(run, {"--status"})).output.find("backlight 30 %") !=
                                       std::string::npos; },
                          15s, 500ms))
        << "the check never saw the person's value: " << status.output;
    EXPECT_EQ(backlight(), 300) << "kept, not undone";
    EXPECT_EQ(screen(), night) << "the colours keep their share";
    ASSERT_EQ(command(run, {"--day"}).status, 0);
    EXPECT_TRUE(shows(300, startup));
    ASSERT_TRUE(StopPolitely(run, SIGTERM));
    EXPECT_EQ(backlight(), 300);
}

// Killed while dim: the next start gives the backlight from before the crash back (with
// backlight first still on, or turned off meanwhile), and so does --reset.
TEST_F(BacklightProgram, ACrashedRunsBacklightComesBackAtTheNextStartAndWithReset) {
    struct Case {
        const char* how;
        std::string settingsAfter;  // empty: --reset instead of a second start
    };
    const Case cases[] = {
        {"started again", kBacklightFirst},
        {"started again with backlight first off",
         "[BrightnessLevel]\r\nBrightness=128\r\n[HardwareBrightness]\r\nBacklightFirst=0\r\n"},
        {"--reset", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        client->write(crtcId, startup);
        sysfs.setBrightness("intel_backlight", 150);
        ProgramRun run(kBacklightFirst);
        run.start(server->display(), {}, env);
        statusWhenUp(run);
        ASSERT_EQ(command(run, {"--level", "96"}).status, 0);
        ASSERT_EQ(command(run, {"--night"}).status, 0);
        ASSERT_TRUE(shows(100, night));
        crash(run);
        ASSERT_EQ(backlight(), 100);
        ASSERT_TRUE(std::filesystem::exists(recordFile(run)));

        if (c.settingsAfter.empty()) {
            const Outcome reset = command(run, {"--reset"});
            EXPECT_EQ(reset.status, 0) << reset.output;
            EXPECT_NE(reset.output.find("put back the backlight's value from before a run that did not end"),
                      std::string::npos)
                << reset.output;
            EXPECT_EQ(backlight(), 150);
            EXPECT_EQ(screen(), startup) << DescribeDifference(screen(), startup);
        } else {
            std::ofstream(run.ini(), std::ios::binary | std::ios::trunc) << c.settingsAfter;
            run.start(server->display(), {}, env);
            statusWhenUp(run);
            EXPECT_EQ(backlight(), 150) << run.output();
            ASSERT_TRUE(StopPolitely(run, SIGTERM));
            EXPECT_EQ(backlight(), 150);
            EXPECT_EQ(screen(), startup) << DescribeDifference(screen(), startup);
        }
        EXPECT_FALSE(std::filesystem::exists(recordFile(run)));
    }
}

// The X server goes away while the screen is dim: the ramps went with it, the backlight
// did not and gets its start-up value back before the program ends.
TEST_F(BacklightProgram, ALostDisplayLeavesTheBacklightAsItWas) {
    ProgramRun run(kBacklightFirst);
    run.start(server->display(), {}, env);
    statusWhenUp(run);
    ASSERT_EQ(command(run, {"--night"}).status, 0);
    ASSERT_TRUE(shows(100, night));
    server->process().signal(SIGKILL);
    const auto status = run.process().waitExit(10s);
    ASSERT_TRUE(status && WIFEXITED(*status)) << run.output();
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_NE(run.output().find("the display went away"), std::string::npos) << run.output();
    EXPECT_EQ(backlight(), 150);
    EXPECT_FALSE(std::filesystem::exists(recordFile(run)));
}

// The program as a user who may not write the brightness file: at start the file is
// refused (said once, with its reason) and the colours do all the dimming; a file that
// becomes unwritable while dim fails at the next write, and the colours take over at
// once for the backlight where it was left. The status says why either way.
TEST_F(BacklightProgram, AFileTheUserMayNotWriteLeavesTheDimmingToTheColours) {
    ASSERT_EQ(::geteuid(), 0u) << "the program runs as another user";
    ASSERT_FALSE(FindProgram("setpriv").empty()) << "setpriv is missing (Debian: util-linux)";
    const std::filesystem::path file = sysfs.folder("intel_backlight") / "brightness";
    const uid_t user = 54323;
    {
        SCOPED_TRACE("refused at start");
        UserProgram program(user, kBacklightFirst);
        auto process = program.launch(server->display(), {}, program.log(), env);
        std::string status;
        ASSERT_TRUE(PollUntil(
            [&] {
                auto child = program.launch(server->display(), {"--status"}, program.folder() / "status.log", env);
                const auto ended = child->waitExit(15s);
                status = ReadFile(program.folder() / "status.log");
                return ended && WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0;
            },
            kStartTimeout, 250ms))
            << program.output();
        EXPECT_NE(status.find("backlight not used: " + file.string() + ": Permission denied"), std::string::npos)
            << status;
        const auto lines = OutputLines(program.output());
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.find("Permission denied") != std::string::npos; }),
                  1)
            << program.output();
        auto night = program.launch(server->display(), {"--night"}, program.folder() / "night.log", env);
        ASSERT_TRUE(night->waitExit(15s));
        EXPECT_TRUE(shows(150, ResampleToSize(BuildLevelRamp(0), startup.size())));
        process->signal(SIGTERM);
        ASSERT_TRUE(process->waitExit(15s));
        EXPECT_EQ(screen(), startup);
    }
    {
        SCOPED_TRACE("failing while dim");
        ASSERT_EQ(::chown(file.c_str(), user, user), 0);
        UserProgram program(user, kBacklightFirst);
        auto process = program.launch(server->display(), {}, program.log(), env);
        auto run = [&](std::vector<std::string> args) {
            std::string out;
            PollUntil(
                [&] {
                    auto child = program.launch(server->display(), args, program.folder() / "command.log", env);
                    const auto ended = child->waitExit(15s);
                    out = ReadFile(program.folder() / "command.log");
                    return ended && WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0;
                },
                kStartTimeout, 250ms);
            return out;
        };
        const auto lit = [&](double factor) {
            RampRecipe recipe;
            recipe.lightFactor = factor;
            return BuildOutputRamp(recipe, {}, startup.size());
        };
        run({"--level", "96"});
        ASSERT_TRUE(shows(132, lit(131.25 / 132))) << program.output();  // 150 x 224/256, rounded up
        ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
        run({"--level", "40"});
        // Stuck at 132, the colours give level 40's 98.4 of the start-up 150.
        EXPECT_TRUE(shows(132, lit(98.4375 / 132))) << program.output();
        const std::string status = run({"--status"});
        EXPECT_NE(status.find("backlight not used: " + file.string() + ": Permission denied"), std::string::npos)
            << status;
        EXPECT_NE(program.output().find("the backlight failed: " + file.string() +
                                        ": Permission denied; the colours do all the dimming from now on"),
                  std::string::npos)
            << program.output();
        process->signal(SIGTERM);
        ASSERT_TRUE(process->waitExit(15s));
        EXPECT_EQ(screen(), startup);
    }
}

}  // namespace
}  // namespace duskvane
