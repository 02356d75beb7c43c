#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

#include "app/instance/CommandServer.h"

namespace duskvane {

// The two ends of the command socket, one implementation per platform, both thin: a
// Unix socket in the user's private runtime folder, read through QSocketNotifier, on
// Linux (CommandSocket.cpp); Qt's local socket on a named pipe of this user and session
// on Windows (CommandSocket_win.cpp). What a connection may cost is CommandServer's.

// The running copy's end: listens at `path` and hands over each connection of this
// user. Whatever was at `path` is replaced (the caller holds the single-copy lock).
class CommandListener {
public:
    // nullptr with `why` when it cannot listen.
    static std::unique_ptr<CommandListener> listen(const QString& path, QString* why);
    virtual ~CommandListener() = default;

    std::function<void(std::unique_ptr<ClientChannel>)> onConnection;
    // The system has no descriptor left for a waiting connection: closes one of ours to
    // make room; false when there was none to close.
    std::function<bool()> onOutOfDescriptors;
};

// A command's end: one connection to the running copy, used with blocking waits (a
// command has nothing else to do meanwhile).
class CommandConnection {
public:
    // nullptr with `why` when nothing answers at `path`, or when what answers is not a
    // process of this user.
    static std::unique_ptr<CommandConnection> open(const QString& path, int timeoutMs, QString* why);
    virtual ~CommandConnection() = default;

    virtual bool send(const QByteArray& bytes, int timeoutMs) = 0;
    // The next line, without its end and the spaces around it; nullopt when the copy hung
    // up or stayed silent for `timeoutMs` (-1: as long as it takes).
    virtual std::optional<QByteArray> readLine(int timeoutMs) = 0;
};

}  // namespace duskvane
