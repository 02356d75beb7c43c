#pragma once

// D-Bus peers for the tests: a bus daemon of our own, Mutter on it (as the X11 window
// manager of a test X server, or headless Wayland as an unprivileged user), and running
// commands as that user.

#include <QtDBus/QDBusConnection>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/display/XServerHarness.h"

namespace duskvane::dbustest {

using xtest::ChildProcess;

// `command` as the unprivileged test user when root (see xtest::AsUnprivilegedUser).
using xtest::AsUnprivilegedUser;

// A bus daemon of our own; any user may connect and own any name on it.
class PrivateBus {
public:
    // `asUser`: the daemon runs as the unprivileged user.
    explicit PrivateBus(bool asUser = false);
    ~PrivateBus();
    const std::string& address() const { return address_; }
    // A connection of the test's own, under `name` (one per name and bus).
    QDBusConnection connect(const QString& name) const;
    std::filesystem::path folder() const { return dir_.path(); }

private:
    xtest::ScratchDir dir_;
    std::string address_;
    std::unique_ptr<ChildProcess> daemon_;
    std::vector<QString> connections_;
};

// Mutter on a bus of its own. Its start takes about a second; tests share one per test.
class MutterSession {
public:
    // The X11 window manager of `display` (mutter --x11 --replace).
    static std::unique_ptr<MutterSession> OnX11(const std::string& display);
    // Headless Wayland with one virtual monitor, no Xwayland, as the unprivileged user.
    static std::unique_ptr<MutterSession> Headless();
    ~MutterSession();

    const PrivateBus& bus() const { return *bus_; }
    // Its runtime and home folders (headless: owned by the unprivileged user).
    std::filesystem::path runtime() const { return dir_.path() / "runtime"; }
    std::filesystem::path home() const { return dir_.path() / "home"; }
    std::string log() const;
    // Kills Mutter as a crash would (its bus and the X server stay) and waits until it is
    // gone from the bus.
    void kill();

private:
    MutterSession() = default;
    void waitUntilReady();

    xtest::ScratchDir dir_;
    std::unique_ptr<PrivateBus> bus_;
    std::unique_ptr<ChildProcess> mutter_;
};

}  // namespace duskvane::dbustest
