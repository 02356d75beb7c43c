#pragma once

#include <QtCore/QObject>
#include <optional>
#include <vector>

#include "app/instance/CommandServer.h"
#include "app/instance/Requests.h"

namespace duskvane {

class StatusWatch;
class TForm1;

// The running copy's side of the command line: answers the requests that reach the
// single-copy socket by running the window's own controls, and keeps `--watch` clients
// informed of every change. Until the window exists (the splash is up) a request that
// needs it is refused; a watch is kept and gets its first line once the window is there.
class RemoteControl final : public QObject {
    Q_OBJECT
public:
    // Watchers are kept, and their lines sent, by `connections` (nullptr: none to keep).
    explicit RemoteControl(CommandServer* connections) : connections_(connections) {}

    // From now on requests act on `form`, and watchers follow `status`.
    void attach(TForm1& form, StatusWatch& status);

    // One request line from a client; the reply goes back on the same socket.
    void serve(CommandClient* client, const QByteArray& line);

private:
    // Runs the request on the window; the reason when it could not be done.
    std::optional<QString> act(const Request& request);
    void sendToWatchers(const DimmerStatus& status);

    TForm1* form_ = nullptr;
    StatusWatch* status_ = nullptr;
    CommandServer* connections_;
};

}  // namespace duskvane
