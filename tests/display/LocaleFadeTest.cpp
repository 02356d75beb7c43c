#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>

#include "Locales.h"
#include "XServerHarness.h"
#include "ProgramUnderTest.h"

// The real program under a locale whose time format has no colon, its clock sped up
// and set just before the down time: the evening fade reaches the X server's ramp.

namespace duskvane {
namespace {

using xtest::FakeTimeLibrary;
using xtest::ProgramUnderTest;

using namespace std::chrono_literals;


// Automatic mode, level 128, minimum 0, down at 21:30, up at 06:30.
const std::string kAutomaticSettings =
    "[BrightnessLevel]\r\nBrightness=128\r\nBrightMin=0\r\n"
    "[TimeDownBrightness]\r\nDownHour=21\r\nDownMinute=30\r\nDownTimeH=21\r\nDownTimeM=30\r\n"
    "[TimeUpBrightness]\r\nUpHour=6\r\nUpMinute=30\r\nUpTimeH=06\r\nUpTimeM=30\r\n"
    "[BrightnessAuto]\r\nHandAuto=1\r\n";

class LocaleFade : public ::testing::TestWithParam<const char*> {};

TEST_P(LocaleFade, TheEveningFadeReachesTheScreen) {
    const std::filesystem::path program = ProgramUnderTest();
    if (program.empty() || !std::filesystem::exists(program))
        GTEST_SKIP() << "the duskvane executable is not built: " << program;
    const std::filesystem::path fakeTime = FakeTimeLibrary();
    if (fakeTime.empty()) GTEST_SKIP() << "libfaketime is not installed (Debian: faketime)";
    const std::string locale = GetParam();
    const testing::LocaleStore locales({locale});
    ASSERT_TRUE(locales.available(locale)) << "cannot load or generate " << locale << " (Debian: locales)";

    std::string error;
    const auto server = xtest::XServer::StartXvfb(&error);
    ASSERT_TRUE(server) << error;
    xtest::XGammaClient client(server->display());
    const auto crtc = client.gammaCrtcs().at(0);
    const ChannelRamps neutral = ResampleToSize(NeutralRamp(), crtc.gammaSize);
    const ChannelRamps level127 = ResampleToSize(BuildLevelRamp(127), crtc.gammaSize);
    client.write(crtc.id, neutral);

    // The program beside its settings file, in a folder of its own.
    xtest::ScratchDir dir;
    const auto exe = dir.path() / "duskvane";
    std::filesystem::copy_file(program, exe);
    std::ofstream(dir.path() / "Brightness.ini", std::ios::binary) << kAutomaticSettings;
    std::filesystem::create_directory(dir.path() / "runtime");
    std::filesystem::permissions(dir.path() / "runtime", std::filesystem::perms::owner_all);
    const auto log = dir.path() / "duskvane.log";

    // Ten times faster from 21:29:50: the splash's 10 s take one, the down minute comes
    // at its end, and the first step of 28 s follows about three seconds later.
    xtest::ChildProcess run({exe.string(),
                             {},
                             {{"DISPLAY", server->display()},
                              {"QT_QPA_PLATFORM", "xcb"},
                              {"WAYLAND_DISPLAY", std::nullopt},
                              {"XDG_SESSION_TYPE", "x11"},
                              {"XDG_RUNTIME_DIR", (dir.path() / "runtime").string()},
                              {"LANG", locale},
                              {"LC_ALL", locale},
                              {"LOCPATH", locales.generated(locale)
                                              ? std::optional<std::string>(locales.locPath())
                                              : std::nullopt},
                              {"LD_PRELOAD", fakeTime.string()},
                              {"FAKETIME", "@2026-12-14 21:29:50 x10"}},
                             log});

    const bool faded = xtest::PollUntil([&] { return client.read(crtc.id) == level127; }, 30s, 50ms);
    std::stringstream output;
    output << std::ifstream(log).rdbuf();
    EXPECT_TRUE(faded) << "the screen never took its first step down; it shows "
                       << xtest::DescribeDifference(client.read(crtc.id), level127) << "\nthe program's output:\n"
                       << output.str();
}

INSTANTIATE_TEST_SUITE_P(Locales, LocaleFade, ::testing::Values("ja_JP.UTF-8", "fi_FI.UTF-8"),
                         [](const auto& info) { return std::string(info.param).substr(0, 5); });

}  // namespace
}  // namespace duskvane
