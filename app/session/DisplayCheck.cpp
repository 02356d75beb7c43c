#include "app/session/DisplayCheck.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef DUSKVANE_HAVE_RANDR
#include <xcb/xcb.h>
#endif
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace duskvane {

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The value of "-name value" or "-name=value" among the arguments Qt reads itself.
std::string QtArgument(int argc, char** argv, const char* name) {
    const std::string single = std::string("-") + name, dashed = "-" + single;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        for (const auto& form : {single, dashed}) {
            if (arg == form && i + 1 < argc) return argv[i + 1];
            if (arg.rfind(form + "=", 0) == 0) return arg.substr(form.size() + 1);
        }
    }
    return {};
}

// The platforms Qt tries, in order, as QGuiApplication chooses them.
QList<QByteArray> PlatformCandidates(int argc, char** argv) {
    QByteArray list = QByteArray::fromStdString(QtArgument(argc, argv, "platform"));
    if (list.isEmpty()) list = qgetenv("QT_QPA_PLATFORM");
#ifdef _WIN32
    if (list.isEmpty()) list = "windows";  // the session's desktop is always there
#endif
    if (list.isEmpty()) {
        list = "xcb";
        const std::string session = Env("XDG_SESSION_TYPE");
        const QByteArray desktop = (Env("XDG_CURRENT_DESKTOP") + Env("XDG_SESSION_DESKTOP")).c_str();
        if (session == "wayland" && !desktop.toLower().contains("gnome")) list = "wayland;xcb";
    }
    QList<QByteArray> names;
    for (const QByteArray& entry : list.split(';')) {
        const QByteArray name = entry.split(':').first().trimmed();
        if (!name.isEmpty()) names.push_back(name);
    }
    return names;
}

std::optional<std::string> X11Problem(int argc, char** argv) {
    std::string display = QtArgument(argc, argv, "display");
    if (display.empty()) display = Env("DISPLAY");
    if (display.empty()) return std::string("DISPLAY is not set");
#ifdef DUSKVANE_HAVE_RANDR
    int screen = 0;
    xcb_connection_t* c = xcb_connect(display.c_str(), &screen);
    const int error = xcb_connection_has_error(c);
    // A screen number the server lacks (":0.5") would make Qt abort; libxcb refuses it
    // itself from version 1.12 on.
    const int screens = error ? 0 : xcb_setup_roots_length(xcb_get_setup(c));
    xcb_disconnect(c);
    if (error == XCB_CONN_CLOSED_INVALID_SCREEN || (!error && (screen < 0 || screen >= screens)))
        return "X display " + display + " has no screen " + std::to_string(screen);
    if (error) return "cannot connect to X display " + display;
#endif
    return std::nullopt;
}

std::optional<std::string> WaylandProblem() {
#ifndef _WIN32
    std::string socket = Env("WAYLAND_DISPLAY");
    if (socket.empty()) socket = "wayland-0";
    if (socket[0] != '/') {
        const std::string runtime = Env("XDG_RUNTIME_DIR");
        if (runtime.empty()) return "XDG_RUNTIME_DIR is not set, so the Wayland socket " + socket + " cannot be found";
        socket = runtime + "/" + socket;
    }
    struct stat st = {};
    if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return "Wayland socket " + socket + " does not exist";
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (socket.size() >= sizeof address.sun_path) return "Wayland socket path " + socket + " is too long";
    std::memcpy(address.sun_path, socket.c_str(), socket.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool answered = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    if (!answered) return "no Wayland compositor answers on " + socket;
#endif
    return std::nullopt;
}

}  // namespace

std::optional<std::string> MissingDisplay(int argc, char** argv) {
    std::string reasons;
    for (const QByteArray& name : PlatformCandidates(argc, argv)) {
        std::optional<std::string> problem;
        if (name == "xcb")
            problem = X11Problem(argc, argv);
        else if (name.startsWith("wayland"))
            problem = WaylandProblem();
        else
            return std::nullopt;  // needs no display server, or one we cannot probe
        if (!problem) return std::nullopt;
        reasons += (reasons.empty() ? "" : "; ") + *problem;
    }
    if (reasons.empty()) return std::nullopt;
    return "no display to show the window on: " + reasons;
}

}  // namespace duskvane
