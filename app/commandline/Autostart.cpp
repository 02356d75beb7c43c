#include "app/commandline/Autostart.h"

#include <cstdio>
#include <string_view>
#include <system_error>

#include "engine/settings/SettingsLocation.h"


namespace duskvane {

namespace fs = std::filesystem;

namespace {

// Escapes for a value of type string: backslash and the control characters it names.
std::string EscapeDesktopString(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

#ifndef _WIN32  // Windows: the Run key, in Autostart_win.cpp

fs::path AutostartEntryPath(const fs::path& userConfigFolder) {
    return userConfigFolder / "autostart" / "duskvane.desktop";
}

#endif

std::string DesktopExecArgument(const std::string& argument) {
    static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    const bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string::npos;
    std::string arg;
    if (quote) arg += '"';
    for (const char c : argument) {
        if (c == '%') {
            arg += "%%";
            continue;
        }
        // Inside double quotes these four take a backslash.
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) arg += '\\';
        arg += c;
    }
    if (quote) arg += '"';
    return EscapeDesktopString(arg);
}

std::string AutostartEntryText(const fs::path& executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Duskvane\n"
           "Comment=Dims the screen on a daily schedule\n"
           "Exec=" + DesktopExecArgument(executable.string()) + "\n"
           "TryExec=" + EscapeDesktopString(executable.string()) + "\n"
           "Icon=" DUSKVANE_APP_ID "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

#ifndef _WIN32

bool WriteAutostartEntry(const fs::path& entry, const fs::path& executable, std::string& why) {
    CreatePrivateFolder(entry.parent_path());
    fs::path temporary = entry;
    temporary += ".new";
    {
        const std::string text = AutostartEntryText(executable);
        std::FILE* out = std::fopen(temporary.c_str(), "wbe");
        const bool written = out && std::fwrite(text.data(), 1, text.size(), out) == text.size();
        if (!out || std::fclose(out) != 0 || !written) {
            why = "cannot write " + temporary.string();
            std::error_code ec;
            fs::remove(temporary, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temporary, entry, ec);
    if (ec) {
        why = ec.message();
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

bool RemoveAutostartEntry(const fs::path& entry, bool& existed, std::string& why) {
    std::error_code ec;
    existed = fs::remove(entry, ec);
    if (ec) why = ec.message();
    return !ec;
}

#endif

}  // namespace duskvane
