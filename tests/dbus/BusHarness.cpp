#include "BusHarness.h"

#include <csignal>

#include <QtDBus/QDBusConnectionInterface>
#include <fstream>
#include <stdexcept>

#include "Unprivileged.h"
#include "tests/display/ProgramUnderTest.h"

namespace duskvane::dbustest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

PrivateBus::PrivateBus(bool asUser) {
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    const fs::path socket = dir_.path() / "bus";
    address_ = "unix:path=" + socket.string();
    std::ofstream(dir_.path() / "bus.conf") << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                                               "Configuration 1.0//EN\"\n"
                                               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                               "<busconfig><type>session</type><listen>"
                                            << address_
                                            << "</listen><auth>EXTERNAL</auth>"
                                               "<policy context=\"default\"><allow user=\"*\"/>"
                                               "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    if (asUser) testing::HandToUnprivilegedUser(dir_.path());
    std::vector<std::string> command = {"dbus-daemon", "--nofork", "--nopidfile",
                                        "--config-file=" + (dir_.path() / "bus.conf").string()};
    const fs::path log = dir_.path() / "bus.log";
    daemon_ = std::make_unique<ChildProcess>(asUser ? AsUnprivilegedUser(command, {}, log)
                                                    : ChildProcess::Launch{command[0], {command.begin() + 1, command.end()}, {}, log});
    if (!xtest::PollUntil([&] { return fs::exists(socket); }, 10s))
        throw std::runtime_error("dbus-daemon did not start: " + xtest::ReadFile(log));
}

PrivateBus::~PrivateBus() {
    for (const auto& name : connections_) QDBusConnection::disconnectFromBus(name);
}

QDBusConnection PrivateBus::connect(const QString& name) const {
    const_cast<std::vector<QString>&>(connections_).push_back(name);
    return QDBusConnection::connectToBus(QString::fromStdString(address_), name);
}

std::unique_ptr<MutterSession> MutterSession::OnX11(const std::string& display) {
    std::unique_ptr<MutterSession> session(new MutterSession);
    fs::create_directory(session->runtime());
    fs::create_directory(session->home());
    fs::permissions(session->runtime(), fs::perms::owner_all);
    session->bus_ = std::make_unique<PrivateBus>();
    session->mutter_ = std::make_unique<ChildProcess>(
        ChildProcess::Launch{"mutter",
                             {"--x11", "--replace", "--sm-disable"},
                             {{"DISPLAY", display},
                              {"DBUS_SESSION_BUS_ADDRESS", session->bus().address()},
                              {"XDG_RUNTIME_DIR", session->runtime().string()},
                              {"HOME", session->home().string()},
                              {"WAYLAND_DISPLAY", std::nullopt},
                              {"XDG_SESSION_TYPE", "x11"}},
                             session->dir_.path() / "mutter.log"});
    session->waitUntilReady();
    return session;
}

std::unique_ptr<MutterSession> MutterSession::Headless() {
    std::unique_ptr<MutterSession> session(new MutterSession);
    fs::permissions(session->dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                              fs::perms::others_read | fs::perms::others_exec);
    for (const auto& sub : {session->runtime(), session->home()}) {
        fs::create_directory(sub);
        testing::HandToUnprivilegedUser(sub);
    }
    fs::permissions(session->runtime(), fs::perms::owner_all);
    session->bus_ = std::make_unique<PrivateBus>(true);
    session->mutter_ = std::make_unique<ChildProcess>(
        AsUnprivilegedUser({"mutter", "--headless", "--virtual-monitor", "1280x720", "--wayland", "--no-x11"},
               {{"DBUS_SESSION_BUS_ADDRESS", session->bus().address()},
                {"XDG_RUNTIME_DIR", session->runtime().string()},
                {"HOME", session->home().string()},
                {"DISPLAY", std::nullopt},
                {"WAYLAND_DISPLAY", std::nullopt},
                {"XDG_SESSION_TYPE", "wayland"}},
               session->dir_.path() / "mutter.log"));
    session->waitUntilReady();
    if (!xtest::PollUntil([&] { return fs::exists(session->runtime() / "wayland-0"); }, 15s))
        throw std::runtime_error("Mutter made no Wayland socket:\n" + session->log());
    return session;
}

MutterSession::~MutterSession() {
    if (mutter_) mutter_->stop();
}

void MutterSession::waitUntilReady() {
    QDBusConnection probe = bus_->connect(QStringLiteral("mutter-probe"));
    const bool up = xtest::PollUntil(
        [&] {
            return probe.isConnected() &&
                   probe.interface()->isServiceRegistered(QStringLiteral("org.gnome.Mutter.DisplayConfig"));
        },
        // Mutter takes seconds to start, more on a busy machine: a start-up wait, not a measure.
        60s, 50ms);
    if (!up) throw std::runtime_error("Mutter did not offer its display configuration:\n" + log());
}

void MutterSession::kill() {
    mutter_->signal(SIGKILL);
    mutter_->waitExit(10s);
    QDBusConnection probe = bus_->connect(QStringLiteral("mutter-probe"));
    xtest::PollUntil(
        [&] { return !probe.interface()->isServiceRegistered(QStringLiteral("org.gnome.Mutter.DisplayConfig")); }, 10s,
        50ms);
}

std::string MutterSession::log() const { return xtest::ReadFile(dir_.path() / "mutter.log"); }

}  // namespace duskvane::dbustest
