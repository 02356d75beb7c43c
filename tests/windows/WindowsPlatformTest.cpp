// The Windows counterparts of the program's platform pieces, on wine: where the
// settings live, the Run entry, one copy per session, and a refused level said in the
// window.
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <fstream>

#include "TempDir.h"
#include "app/commandline/Autostart.h"
#include "app/instance/SingleInstance_win.h"
#include "app/session/GammaWatch.h"
#include "engine/settings/SettingsLocation.h"
#include "engine/gamma/GammaDevice.h"
#include "engine/gamma/GdiGammaBackend.h"

namespace duskvane {
namespace {

namespace fs = std::filesystem;

TEST(WindowsSettings, APortableCopyKeepsThemBesideItAndAnInstalledOneUnderAppData) {
    testing::TempDir program, appData;
    const SettingsEnvironment env{reinterpret_cast<const char*>(appData.path().u8string().c_str()), "C:\\Users\\x"};

    EXPECT_EQ(LocateSettings(program.path(), env).file, program.path() / "Brightness.ini");

    std::ofstream(program.path() / "uninstall.exe") << "MZ";
    const SettingsFiles installed = LocateSettings(program.path(), env);
    EXPECT_EQ(installed.file, appData.path() / "Duskvane" / "Brightness.ini");
    EXPECT_EQ(installed.startingValues, program.path() / "Brightness.ini");
    EXPECT_TRUE(installed.createFolder);
}

TEST(WindowsSettings, TheUsersFolderIsTheRoamingAppData) {
    const SettingsEnvironment env = SettingsEnvironmentOfThisProcess();
    const char* appData = std::getenv("APPDATA");
    ASSERT_TRUE(appData);
    EXPECT_EQ(fs::path(env.xdgConfigHome), fs::path(appData));
}

std::wstring RunValue() {
    wchar_t value[1024] = {};
    DWORD size = sizeof value;
    const LONG status = ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                       L"Duskvane", RRF_RT_REG_SZ, nullptr, value, &size);
    return status == ERROR_SUCCESS ? value : L"";
}

TEST(WindowsAutostart, TheRunEntryStartsThisExecutableAndGoesAgain) {
    const fs::path exe = L"C:\\Program Files\\Duskvane \u00e9t\u00e9\\duskvane.exe";
    const fs::path entry = AutostartEntryPath({});
    std::string why;
    ASSERT_TRUE(WriteAutostartEntry(entry, exe, why)) << why;
    EXPECT_EQ(RunValue(), L"\"" + exe.wstring() + L"\"");
    bool existed = false;
    ASSERT_TRUE(RemoveAutostartEntry(entry, existed, why)) << why;
    EXPECT_TRUE(existed);
    EXPECT_EQ(RunValue(), L"");
    ASSERT_TRUE(RemoveAutostartEntry(entry, existed, why)) << why;
    EXPECT_FALSE(existed);
}

TEST(WindowsInstance, OneHolderPerSessionUntilItLetsGo) {
    const QString name = WindowsInstanceLockName("session-test-" + std::to_string(::GetCurrentProcessId()));
    void* first = WindowsTakeInstanceLock(name);
    ASSERT_TRUE(first);
    EXPECT_EQ(WindowsTakeInstanceLock(name), nullptr);
    WindowsDropInstanceLock(first);
    void* again = WindowsTakeInstanceLock(name);
    EXPECT_TRUE(again) << "a lock let go (or of a process that ended) is free";
    WindowsDropInstanceLock(again);
    EXPECT_FALSE(WindowsInstanceSocketName("session-1").contains(QLatin1Char('\\')));
}

TEST(WindowsRefusal, ALevelTheDriverDidNotKeepIsNamedInTheWindow) {
    std::array<unsigned short, 768> shown{};
    for (int i = 0; i < 768; ++i) shown[i] = static_cast<unsigned short>((i % 256) * 257);
    GdiGammaCalls calls;
    calls.listDisplays = [] { return std::vector<std::wstring>{L"\\\\.\\DISPLAY1"}; };
    calls.get = [&shown](const std::wstring&, unsigned short* out) {
        std::copy(shown.begin(), shown.end(), out);
        return true;
    };
    calls.set = [](const std::wstring&, const unsigned short*) { return true; };  // "yes", and nothing changes
    GammaDevice gamma(GdiGammaBackend::open(nullptr, calls));
    QWidget window;
    window.resize(460, 120);
    LevelRefusalWatch refusals(gamma);
    gamma.saveStartupRamps();
    EXPECT_FALSE(gamma.setRamp(BuildLevelRamp(64)));
    refusals.showIn(window);
    window.show();
    QApplication::processEvents();
    const auto labels = window.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_TRUE(labels[0]->isVisible());
    EXPECT_TRUE(labels[0]->text().contains(QStringLiteral("\\\\.\\DISPLAY1"))) << labels[0]->text().toStdString();
    EXPECT_TRUE(labels[0]->text().contains(QStringLiteral("refused"))) << labels[0]->text().toStdString();
}

// Where Windows refuses a warm night for its limit on ramps far from neutral, the line in
// the window says which registry value lifts it and where the installer offers it.
TEST(WindowsRefusal, AWarmLevelRefusedNamesTheRegistryValueThatAllowsIt) {
    std::array<unsigned short, 768> shown{};
    for (int i = 0; i < 768; ++i) shown[i] = static_cast<unsigned short>((i % 256) * 257);
    GdiGammaCalls calls;
    calls.listDisplays = [] { return std::vector<std::wstring>{L"\\\\.\\DISPLAY1"}; };
    calls.get = [&shown](const std::wstring&, unsigned short* out) {
        std::copy(shown.begin(), shown.end(), out);
        return true;
    };
    calls.set = [](const std::wstring&, const unsigned short*) { return true; };
    GammaDevice gamma(GdiGammaBackend::open(nullptr, calls));
    QWidget window;
    window.resize(460, 160);
    LevelRefusalWatch refusals(gamma);
    gamma.saveStartupRamps();
    RampRecipe warm;
    warm.level = 40;
    warm.white = WhitePointFor(1900);
    EXPECT_FALSE(gamma.setRecipe(warm));
    refusals.showIn(window);
    window.show();
    QApplication::processEvents();
    const auto labels = window.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    const QString text = labels[0]->text();
    EXPECT_TRUE(text.contains(QStringLiteral("GdiIcmGammaRange"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Allow deeper dimming and warmer colours"))) << text.toStdString();
}

}  // namespace
}  // namespace duskvane
