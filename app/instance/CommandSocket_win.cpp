#include "app/instance/CommandSocket.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

#include <algorithm>
#include <chrono>

namespace duskvane {

namespace {

// Qt reads a pipe ahead into a buffer of its own; this keeps it to a few chunks.
constexpr qint64 kReadAheadBytes = 64 * 1024;

int LeftUntil(std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!deadline) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

// One client on the pipe. The socket belongs to the server object (Qt's parent), so that
// a last line may still leave after the channel has let it go.
class PipeClientChannel final : public ClientChannel {
public:
    explicit PipeClientChannel(QLocalSocket* socket) : socket_(socket) {
        socket_->setReadBufferSize(kReadAheadBytes);
        auto readable = [this] {
            if (const auto handler = onReadable) handler();
        };
        connections_[0] = QObject::connect(socket_, &QLocalSocket::readyRead, socket_, readable);
        connections_[1] = QObject::connect(socket_, &QLocalSocket::disconnected, socket_, readable);
        connections_[2] = QObject::connect(socket_, &QLocalSocket::bytesWritten, socket_, [this] {
            if (socket_->bytesToWrite() > 0) return;
            if (const auto handler = onDrained) handler();
        });
    }

    ~PipeClientChannel() override {
        for (const auto& connection : connections_) QObject::disconnect(connection);
        QLocalSocket* socket = socket_;
        if (!socket) return;
        // The last line leaves, then the socket goes; a client that does not take it
        // holds it no longer than a moment.
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(2000, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        socket->disconnectFromServer();
        if (socket->state() == QLocalSocket::UnconnectedState) socket->deleteLater();
    }

    Received read(std::int64_t max) override {
        if (!socket_) return {{}, true};
        QByteArray bytes = socket_->read(max);
        const bool ended = bytes.isEmpty() && socket_->bytesAvailable() == 0 &&
                           socket_->state() != QLocalSocket::ConnectedState;
        return {std::move(bytes), ended};
    }

    void write(const QByteArray& bytes) override {
        if (socket_) socket_->write(bytes);
    }
    std::int64_t unsentBytes() const override { return socket_ ? socket_->bytesToWrite() : 0; }

private:
    QPointer<QLocalSocket> socket_;
    QMetaObject::Connection connections_[3];
};

class PipeCommandListener final : public CommandListener {
public:
    explicit PipeCommandListener(QString path) : path_(std::move(path)) {
        server_.setSocketOptions(QLocalServer::UserAccessOption);
        QObject::connect(&server_, &QLocalServer::newConnection, [this] { takeWaiting(); });
        relisten_.setInterval(250);
        QObject::connect(&relisten_, &QTimer::timeout, [this] {
            if (server_.isListening() || server_.listen(path_)) relisten_.stop();
        });
    }

    bool listen(QString* why) {
        if (server_.listen(path_)) return true;
        if (why) *why = server_.errorString();
        return false;
    }

private:
    void takeWaiting() {
        while (QLocalSocket* socket = server_.nextPendingConnection())
            if (onConnection) onConnection(std::make_unique<PipeClientChannel>(socket));
        // Qt closes the server when it cannot open the next pipe instance; it listens
        // again as soon as the system lets it.
        if (!server_.isListening()) relisten_.start();
    }

    QString path_;
    QLocalServer server_;
    QTimer relisten_;
};

class PipeCommandConnection final : public CommandConnection {
public:
    QLocalSocket socket;

    bool send(const QByteArray& bytes, int timeoutMs) override {
        socket.write(bytes);
        return socket.waitForBytesWritten(timeoutMs) || socket.bytesToWrite() == 0;
    }

    std::optional<QByteArray> readLine(int timeoutMs) override {
        const auto deadline = timeoutMs < 0 ? std::nullopt
                                            : std::optional(std::chrono::steady_clock::now() +
                                                            std::chrono::milliseconds(timeoutMs));
        while (!socket.canReadLine()) {
            if (socket.state() != QLocalSocket::ConnectedState) return std::nullopt;
            if (!socket.waitForReadyRead(LeftUntil(deadline)) && !socket.canReadLine()) return std::nullopt;
        }
        return socket.readLine().trimmed();
    }
};

}  // namespace

std::unique_ptr<CommandListener> CommandListener::listen(const QString& path, QString* why) {
    auto listener = std::make_unique<PipeCommandListener>(path);
    if (!listener->listen(why)) return nullptr;
    return listener;
}

std::unique_ptr<CommandConnection> CommandConnection::open(const QString& path, int timeoutMs, QString* why) {
    auto connection = std::make_unique<PipeCommandConnection>();
    connection->socket.connectToServer(path);
    if (!connection->socket.waitForConnected(timeoutMs)) {
        if (why) *why = connection->socket.errorString();
        return nullptr;
    }
    return connection;
}

}  // namespace duskvane
