#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "TempDir.h"
#include "app/commandline/Autostart.h"
#include "app/commandline/CommandLine.h"

namespace duskvane {
namespace {

namespace fs = std::filesystem;

struct ParseCase {
    QStringList args;
    CommandAction action;
    QString errorMentions;  // for Refuse
};

TEST(CommandLine, EachOptionGivesItsActionAndAnythingElseIsRefusedByName) {
    using A = CommandAction;
    const ParseCase cases[] = {
        {{}, A::RunDimmer, {}},
        {{"--help"}, A::ShowHelp, {}},
        {{"-h"}, A::ShowHelp, {}},
        {{"--version"}, A::ShowVersion, {}},
        {{"--reset"}, A::Reset, {}},
        {{"--autostart"}, A::Autostart, {}},
        {{"--no-autostart"}, A::NoAutostart, {}},
        {{"-autostart"}, A::Autostart, {}},
        // Help and the version win over an action; they never start or change anything.
        {{"--reset", "--help"}, A::ShowHelp, {}},
        {{"--autostart", "--version"}, A::ShowVersion, {}},
        // Qt's own options are QApplication's business.
        {{"-platform", "offscreen"}, A::RunDimmer, {}},
        {{"-session", "1234abcd"}, A::RunDimmer, {}},
        {{"--display", ":1", "-reverse"}, A::RunDimmer, {}},
        {{"--bogus"}, A::Refuse, "bogus"},
        {{"-x"}, A::Refuse, "'x'"},
        {{"--help", "--bogus"}, A::Refuse, "bogus"},
        {{"--version=2"}, A::Refuse, "version"},
        {{"settings.ini"}, A::Refuse, "settings.ini"},
        {{"--autostart", "--no-autostart"}, A::Refuse, "--autostart and --no-autostart"},
        {{"--reset", "--autostart"}, A::Refuse, "--reset and --autostart"},
        {{"-platform"}, A::Refuse, "platform"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(("duskvane " + c.args.join(' ')).toStdString());
        const CommandLine parsed = ParseCommandLine(QStringList{"duskvane"} + c.args);
        EXPECT_EQ(parsed.action, c.action);
        if (c.action == A::Refuse) {
            EXPECT_TRUE(parsed.error.contains(c.errorMentions)) << parsed.error.toStdString();
        }
    }
}

// --method names the display system to dim through; only this system's names are taken.
TEST(CommandLine, MethodNamesADisplaySystemOrIsRefused) {
    struct MethodCase {
        QStringList args;
        CommandAction action;
        QString methodOrError;
    };
    using A = CommandAction;
    // Each system offers its own display systems.
#ifdef _WIN32
    const MethodCase cases[] = {
        {{}, A::RunDimmer, "auto"},
        {{"--method", "gdi"}, A::RunDimmer, "gdi"},
        {{"--method=gdi", "--reset"}, A::Reset, "gdi"},
        {{"--method", "randr"}, A::Refuse, "Unknown method 'randr' for --method; choose one of auto, gdi."},
        {{"--method", "GDI"}, A::Refuse, "'GDI'"},
        {{"--method"}, A::Refuse, "method"},
    };
    const char* names = "auto, gdi.";
#else
    const MethodCase cases[] = {
        {{}, A::RunDimmer, "auto"},
        {{"--method", "gnome"}, A::RunDimmer, "gnome"},
        {{"--method=randr", "--reset"}, A::Reset, "randr"},
        {{"-method", "wayland"}, A::RunDimmer, "wayland"},
        {{"--method", "gdi"}, A::Refuse, "Unknown method 'gdi' for --method; choose one of auto, randr, wayland, gnome."},
        {{"--method", "GNOME"}, A::Refuse, "'GNOME'"},
        {{"--method"}, A::Refuse, "method"},
    };
    const char* names = "auto, randr, wayland, gnome.";
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(("duskvane " + c.args.join(' ')).toStdString());
        const CommandLine parsed = ParseCommandLine(QStringList{"duskvane"} + c.args);
        EXPECT_EQ(parsed.action, c.action);
        if (c.action == A::Refuse)
            EXPECT_TRUE(parsed.error.contains(c.methodOrError)) << parsed.error.toStdString();
        else
            EXPECT_EQ(parsed.method, c.methodOrError);
    }
    const QString help = HelpText({});
    EXPECT_TRUE(help.contains("--method <method>")) << help.toStdString();
    EXPECT_TRUE(help.simplified().contains(QString::fromLatin1(names))) << help.toStdString();
}

TEST(CommandLine, VersionIsTheProjectVersion) {
    EXPECT_EQ(VersionText(), QStringLiteral("duskvane " DUSKVANE_VERSION));
}

// Quoting of the Exec key, as the Desktop Entry rules have it: a reserved character
// means double quotes, inside which " ` $ \ take a backslash; % is doubled; then the
// string value's own escapes (a backslash becomes two).
TEST(AutostartEntry, ExecArgumentsAreQuotedAndEscaped) {
    const std::pair<std::string, std::string> cases[] = {
        {"/usr/bin/duskvane", "/usr/bin/duskvane"},
        {"/opt/my apps/duskvane", "\"/opt/my apps/duskvane\""},
        {"/home/a/100%/duskvane", "/home/a/100%%/duskvane"},
        {"/home/a/$x/duskvane", "\"/home/a/\\\\$x/duskvane\""},
        {"/home/a/say \"hi\"/d", "\"/home/a/say \\\\\"hi\\\\\"/d\""},
        {"/home/a/back\\slash/d", "\"/home/a/back\\\\\\\\slash/d\""},
        {"/home/a/it's/d", "\"/home/a/it's/d\""},
        {"/home/a/tab\there", "\"/home/a/tab\\there\""},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(DesktopExecArgument(path), expected);
    }
}

#ifndef _WIN32  // Windows: the Run key, in tests/windows
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(AutostartEntry, IsWrittenWithItsFoldersReplacedWholeAndRemoved) {
    testing::TempDir dir;
    const fs::path entry = AutostartEntryPath(dir.path() / "config");
    EXPECT_EQ(entry, dir.path() / "config" / "autostart" / "duskvane.desktop");

    std::string why;
    ASSERT_TRUE(WriteAutostartEntry(entry, "/opt/my apps/duskvane", why)) << why;
    const std::string text = ReadFile(entry);
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(text.find("\nExec=\"/opt/my apps/duskvane\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=" DUSKVANE_APP_ID "\n"), std::string::npos);
    EXPECT_EQ(fs::status(dir.path() / "config").permissions() & fs::perms::all, fs::perms::owner_all);

    ASSERT_TRUE(WriteAutostartEntry(entry, "/usr/bin/duskvane", why)) << why;
    EXPECT_NE(ReadFile(entry).find("\nExec=/usr/bin/duskvane\n"), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()), 1);

    bool existed = false;
    ASSERT_TRUE(RemoveAutostartEntry(entry, existed, why)) << why;
    EXPECT_TRUE(existed);
    EXPECT_FALSE(fs::exists(entry));
    ASSERT_TRUE(RemoveAutostartEntry(entry, existed, why)) << why;
    EXPECT_FALSE(existed);
}

TEST(AutostartEntry, AFolderThatCannotBeMadeIsReported) {
    testing::TempDir dir;
    std::ofstream(dir.path() / "config") << "a file where the folder should be";
    std::string why;
    EXPECT_FALSE(WriteAutostartEntry(AutostartEntryPath(dir.path() / "config"), "/usr/bin/duskvane", why));
    EXPECT_FALSE(why.empty());
}
#endif

}  // namespace
}  // namespace duskvane
