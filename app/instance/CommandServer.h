#pragma once

#include <QtCore/QByteArray>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>

#include "engine/schedule/Timer.h"

namespace duskvane {

// One connection to the command socket as its transport carries it: a Unix socket on
// Linux, a named pipe on Windows (CommandSocket.h). The transport only moves bytes; what
// a connection may cost the running copy is decided by CommandServer above it.
class ClientChannel {
public:
    struct Received {
        QByteArray bytes;    // what had arrived, at most what was asked for
        bool ended = false;  // the peer hung up or the connection failed: nothing more comes
    };

    // Closing: what was written and has not left yet may still leave where the
    // transport can do that without waiting.
    virtual ~ClientChannel() = default;

    // What has arrived, up to `max` bytes; empty when nothing has.
    virtual Received read(std::int64_t max) = 0;
    // Hands bytes over; what cannot leave at once waits in the channel until it can.
    virtual void write(const QByteArray& bytes) = 0;
    // Bytes written that have not left yet.
    virtual std::int64_t unsentBytes() const = 0;

    // Set once by the server. They come from the event loop, never from within a call
    // above, and the channel does nothing after one returns: the server may have
    // destroyed it.
    std::function<void()> onReadable;  // something to read, or the end
    std::function<void()> onDrained;   // every byte written has left
};

class CommandServer;

// A connection as the request's handler sees it. One request per connection: the
// handler answers with reply(), or keeps the connection for a line at every change
// with watch(); a request left unanswered closes the connection.
class CommandClient {
public:
    // The last line on this connection, which is then closed.
    void reply(const QByteArray& line);
    // From now on the connection gets send()'s lines; whatever the client sends is read
    // and thrown away.
    void watch();
    // A line to a watcher. One that has not taken the previous line yet gets only the
    // newest: each line says the whole state, so the ones in between are not missed.
    void send(const QByteArray& line);

private:
    friend class CommandServer;
    enum class State { AwaitingRequest, Answering, Watching, Finished };

    CommandClient(std::unique_ptr<ClientChannel> channel, std::int64_t deadline);
    void drained();

    std::unique_ptr<ClientChannel> channel_;
    State state_ = State::AwaitingRequest;
    std::int64_t deadline_;  // for the request line
    QByteArray received_;    // the request line so far
    QByteArray newest_;      // a watcher's line that waits for the previous one to leave
};

// The running copy's side of the command socket, whatever the transport: reads each
// connection's request line and hands it over, and keeps what connections can cost
// bounded:
// - at most `maxClients` at once; a new one first makes room by closing the oldest that
//   has not sent its request yet, else the oldest watcher;
// - a connection that has not sent its request line within `requestTimeoutMs`, or whose
//   line grows past `maxRequestBytes`, is closed;
// - a watcher holds at most the line that is leaving and the newest one after it, and
//   what it sends is thrown away as it arrives.
// Every connection that is closed for these reasons is told why on a "refused" line.
// Idle, with no connection waiting for its request, it arms no timer.
class CommandServer {
public:
    struct Limits {
        std::size_t maxClients = 32;
        std::uint32_t requestTimeoutMs = 5000;
        std::int64_t maxRequestBytes = 1024;
    };
    using TimerFactory = std::function<std::unique_ptr<Timer>()>;
    using MonotonicClock = std::function<std::int64_t()>;  // milliseconds
    using RequestHandler = std::function<void(CommandClient& client, const QByteArray& line)>;

    CommandServer(const TimerFactory& makeTimer, MonotonicClock nowMs, RequestHandler handle, Limits limits);
    ~CommandServer();
    CommandServer(const CommandServer&) = delete;
    CommandServer& operator=(const CommandServer&) = delete;

    // A new connection from the transport.
    void adopt(std::unique_ptr<ClientChannel> channel);
    // Closes one connection to free its descriptor (the transport ran out): the oldest
    // still without a request, else the oldest watcher. False when there is none.
    bool makeRoom();

    // One line to every watcher.
    void sendToWatchers(const QByteArray& line);
    bool hasWatchers() const;
    std::size_t clientCount() const { return clients_.size(); }

private:
    using Clients = std::list<std::unique_ptr<CommandClient>>;

    void readFrom(CommandClient& client);
    void takeRequestBytes(CommandClient& client, const QByteArray& bytes);
    void refuse(CommandClient& client, const char* why);
    void dropOverdue();
    void armDeadline();
    void removeFinished();
    Clients::iterator oldest(CommandClient::State state);

    std::unique_ptr<Timer> deadline_;
    MonotonicClock nowMs_;
    RequestHandler handle_;
    Limits limits_;
    Clients clients_;  // oldest first
    bool timerRefused_ = false;
};

}  // namespace duskvane
