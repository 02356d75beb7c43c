#include "app/instance/SingleInstance.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMetaMethod>
#include <QtCore/QThread>
#include <QtWidgets/QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/instance/CommandServer.h"
#include "app/instance/CommandSocket.h"
#include "ui/QtTimer.h"

#include "engine/gamma/RampRecord.h"
#ifdef DUSKVANE_HAVE_RANDR
#include "engine/gamma/RandrGammaBackend.h"
#endif

#ifdef _WIN32
#include "app/instance/SingleInstance_win.h"
#include "engine/gamma/GdiGammaBackend.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace duskvane {

namespace {

#ifndef _WIN32
bool OwnPlainFile(int fd) {
    struct stat st = {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

// A socket of ours at `path`, answered by a process of ours: anything else may be a
// squatter speaking in our name.
bool OwnSocket(const QString& path) {
    struct stat st = {};
    return ::lstat(path.toLocal8Bit().constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid();
}

#endif

}  // namespace

std::string InstanceDisplayId() {
#ifdef _WIN32
    return WindowsSessionId();
#endif
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland)
        return std::string("wayland-") + wayland;
#ifdef DUSKVANE_HAVE_RANDR
    if (const std::string x = CanonicalX11Display(nullptr); !x.empty()) return x;
#endif
    const char* display = std::getenv("DISPLAY");
    return display && *display ? display : "none";
}

SingleInstance::SingleInstance(const std::string& displayId) {
#ifdef _WIN32
    lockPath_ = WindowsInstanceLockName(displayId);
    socketPath_ = WindowsInstanceSocketName(displayId);
    return;
#endif
    std::string why;
    if (const auto folder = PrivateRuntimeFolder(&why)) {
        const std::string base = (*folder / ("instance-" + DisplayFileTag(displayId))).string();
        lockPath_ = QString::fromStdString(base + ".lock");
        socketPath_ = QString::fromStdString(base + ".sock");
    } else {
        std::fprintf(stderr, "duskvane: cannot tell whether another copy runs (%s)\n", why.c_str());
    }
}

SingleInstance::~SingleInstance() {
    commands_.reset();
    listener_.reset();
#ifndef _WIN32
    if (lockFd_ >= 0) ::close(lockFd_);  // drops the lock
#else
    WindowsDropInstanceLock(lockHandle_);
#endif
}

bool SingleInstance::lock() {
#ifndef _WIN32
    if (lockFd_ >= 0) return true;
    const QByteArray path = lockPath_.toLocal8Bit();
    // No link is followed and nothing blocks; a lock that is not a plain file of ours
    // was put there by someone else and is thrown away (the folder is ours).
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd >= 0 && !OwnPlainFile(fd)) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        ::unlink(path.constData());
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    }
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    // For a person looking: which process holds it.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0 && ::write(fd, pid.data(), pid.size()) < 0) {
        // Only informative; the lock holds all the same.
    }
    lockFd_ = fd;
    return true;
#else
    if (!lockHandle_) lockHandle_ = WindowsTakeInstanceLock(lockPath_);
    if (lockHandle_) lockFd_ = 0;
    return lockHandle_ != nullptr;
#endif
}

bool SingleInstance::anotherCopyRuns() {
    if (lockPath_.isEmpty() || lockFd_ >= 0) return false;
    if (!lock()) return true;
#ifndef _WIN32
    ::close(lockFd_);
#else
    WindowsDropInstanceLock(lockHandle_);
    lockHandle_ = nullptr;
#endif
    lockFd_ = -1;
    return false;
}

SingleInstance::Role SingleInstance::claim() {
    if (lockPath_.isEmpty()) return Role::Alone;
    if (!lock()) return Role::Second;
    // Holding the lock, any socket left at the path is a crashed copy's: it is replaced.
    QString why;
    listener_ = CommandListener::listen(socketPath_, &why);
    if (!listener_) {
        std::fprintf(stderr, "duskvane: a second start cannot reach this copy (%s)\n", qPrintable(why));
        return Role::First;
    }
    commands_ = std::make_unique<CommandServer>(
        [] { return std::make_unique<QtTimer>(0, false); },
        [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        },
        [this](CommandClient& client, const QByteArray& request) { answer(client, request); },
        CommandServer::Limits{});
    listener_->onConnection = [this](std::unique_ptr<ClientChannel> channel) { commands_->adopt(std::move(channel)); };
    listener_->onOutOfDescriptors = [this] { return commands_->makeRoom(); };
    return Role::First;
}

void SingleInstance::answer(CommandClient& client, const QByteArray& request) {
    if (request == "show") {
        emit showRequested();
    } else if (request == "day") {
        emit dayRequested();
    } else if (isSignalConnected(QMetaMethod::fromSignal(&SingleInstance::requestReceived))) {
        emit requestReceived(&client, request);
        return;
    } else {
        client.reply("unknown request");
        return;
    }
    client.reply("ok " + QByteArray::number(QCoreApplication::applicationPid()));
}

bool SingleInstance::ask(const QByteArray& request, QByteArray* reply, int timeoutMs) {
    if (socketPath_.isEmpty()) return false;
    QElapsedTimer clock;
    clock.start();
    // The first copy may have taken the lock a moment ago and not be listening yet.
    while (clock.elapsed() < timeoutMs) {
#ifndef _WIN32
        if (!OwnSocket(socketPath_)) {
            QThread::msleep(50);
            continue;
        }
#endif
        if (const auto connection = CommandConnection::open(socketPath_, timeoutMs, nullptr)) {
            const int left = static_cast<int>(std::max<qint64>(0, timeoutMs - clock.elapsed()));
            const auto line = connection->send(request + "\n", left) ? connection->readLine(left) : std::nullopt;
            if (reply) *reply = line.value_or(QByteArray());
            return line && line->startsWith("ok");
        }
        QThread::msleep(50);
    }
    return false;
}

void BringToFront(QWidget& window) {
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace duskvane
