#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <memory>
#include <string>

#include "app/instance/CommandServer.h"

class QWidget;

namespace duskvane {

class CommandListener;

// One running copy per display and user. The first copy holds a lock file (an flock,
// which the kernel drops when the process ends however it ends, so a crashed copy never
// leaves it stuck) and listens on a local socket beside it, both in the user's private
// runtime folder and named after the display. A later start finds the lock taken, asks
// the first copy over the socket, and leaves. On Windows the lock is a named mutex in
// the session's namespace (gone with the last handle, so with a crashed copy too) and
// the socket a named pipe of this user and session (SingleInstance_win.cpp). What a
// connection to the socket may cost is bounded by CommandServer.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Role {
        First,   // this copy holds the lock and answers requests
        Second,  // another copy holds it
        Alone,   // no private folder: runs without the guard (after one warning)
    };

    explicit SingleInstance(const std::string& displayId);
    ~SingleInstance() override;

    // Takes the lock and starts listening when no other copy holds it.
    Role claim();
    // Whether another copy holds the lock now, without taking it.
    bool anotherCopyRuns();
    // Sends `request` ("show" or "day") to the running copy and waits for its answer.
    // True when it answered; `answer` then holds what it said.
    bool ask(const QByteArray& request, QByteArray* answer = nullptr, int timeoutMs = 3000);

    const QString& socketPath() const { return socketPath_; }
    // The first copy's connections (for lines to the watchers); nullptr in a second copy.
    CommandServer* commands() const { return commands_.get(); }

signals:
    void showRequested();
    void dayRequested();
    // Any other request line (see Requests.h), for the receiver to answer on `client`.
    void requestReceived(CommandClient* client, const QByteArray& line);

private:
    bool lock();
    void answer(CommandClient& client, const QByteArray& request);

    QString lockPath_, socketPath_;
    int lockFd_ = -1;
    void* lockHandle_ = nullptr;  // Windows: the session's named mutex
    // The connections go before the listener: on Windows its server object owns their sockets.
    std::unique_ptr<CommandListener> listener_;
    std::unique_ptr<CommandServer> commands_;
};

// Brings a window to the front as a person expects from a second start: restored from
// the taskbar, raised and given the focus.
void BringToFront(QWidget& window);

// The display the single-copy rule is about: the Wayland socket in a Wayland session,
// otherwise the X display in its canonical spelling.
std::string InstanceDisplayId();

}  // namespace duskvane
