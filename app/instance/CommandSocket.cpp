#include "app/instance/CommandSocket.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace duskvane {

namespace {

Q_LOGGING_CATEGORY(lcSocket, "duskvane.commands")

QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

bool PeerIsThisUser(int fd) {
    ucred peer = {};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

std::optional<sockaddr_un> AddressOf(const QString& path, QString* why) {
    const QByteArray bytes = path.toLocal8Bit();
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (bytes.isEmpty() || bytes.size() >= static_cast<qsizetype>(sizeof address.sun_path)) {
        if (why) *why = QStringLiteral("the socket's path is too long for a Unix socket: %1").arg(path);
        return std::nullopt;
    }
    std::memcpy(address.sun_path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return address;
}

// Milliseconds left until `deadline`; -1 (no limit) when there is none.
int LeftUntil(std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!deadline) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

std::optional<std::chrono::steady_clock::time_point> DeadlineIn(int timeoutMs) {
    if (timeoutMs < 0) return std::nullopt;
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
}

// One client of the running copy. Bytes that cannot leave at once wait here for the
// socket to take them; the server above decides how many that may be.
class UnixClientChannel final : public ClientChannel {
public:
    explicit UnixClientChannel(int fd)
        : fd_(fd),
          reader_(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read)),
          writer_(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write)) {
        writer_->setEnabled(false);
        QObject::connect(reader_.get(), &QSocketNotifier::activated, [this] {
            // A copy: the handler may destroy this channel, and with it the original.
            if (const auto handler = onReadable) handler();
        });
        QObject::connect(writer_.get(), &QSocketNotifier::activated, [this] {
            flush();
            if (!unsent_.isEmpty()) return;
            if (const auto handler = onDrained) handler();
        });
    }

    ~UnixClientChannel() override {
        reader_.reset();
        writer_.reset();
        ::close(fd_);
    }

    Received read(std::int64_t max) override {
        QByteArray bytes(static_cast<qsizetype>(max), Qt::Uninitialized);
        for (;;) {
            const ssize_t n = ::recv(fd_, bytes.data(), static_cast<std::size_t>(max), MSG_DONTWAIT);
            if (n > 0) {
                bytes.truncate(n);
                return {bytes, false};
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {{}, false};
            // The end, or a connection that failed: the socket would stay readable for ever.
            reader_->setEnabled(false);
            return {{}, true};
        }
    }

    void write(const QByteArray& bytes) override {
        if (broken_) return;
        unsent_ += bytes;
        flush();
    }

    std::int64_t unsentBytes() const override { return unsent_.size(); }

private:
    void flush() {
        while (!unsent_.isEmpty() && !broken_) {
            const ssize_t n = ::send(fd_, unsent_.constData(), static_cast<std::size_t>(unsent_.size()),
                                     MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                unsent_.remove(0, n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            } else {
                // The client is gone; the reader sees the end and the server lets it go.
                broken_ = true;
                unsent_.clear();
            }
        }
        writer_->setEnabled(!unsent_.isEmpty());
    }

    int fd_;
    std::unique_ptr<QSocketNotifier> reader_, writer_;
    QByteArray unsent_;
    bool broken_ = false;
};

class UnixCommandListener final : public CommandListener {
public:
    UnixCommandListener(int fd, QString path, ino_t inode)
        : fd_(fd), path_(std::move(path)), inode_(inode), notifier_(fd, QSocketNotifier::Read) {
        spare_ = OpenSpare();
        QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { acceptWaiting(); });
        resume_.setSingleShot(true);
        QObject::connect(&resume_, &QTimer::timeout, [this] { notifier_.setEnabled(true); });
    }

    ~UnixCommandListener() override {
        ::close(fd_);
        if (spare_ >= 0) ::close(spare_);
        // The socket goes with us, unless it has been replaced meanwhile.
        const QByteArray path = path_.toLocal8Bit();
        struct stat st = {};
        if (::lstat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == inode_)
            ::unlink(path.constData());
    }

private:
    static int OpenSpare() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

    void acceptWaiting() {
        // A few per turn of the event loop, so that a flood cannot hold the program up.
        for (int n = 0; n < 64; ++n) {
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (client >= 0) {
                if (!PeerIsThisUser(client)) {
                    ::close(client);
                    continue;
                }
                if (onConnection) onConnection(std::make_unique<UnixClientChannel>(client));
                continue;
            }
            switch (errno) {
                case EINTR:
                case ECONNABORTED:
                case EPROTO: continue;
                case EAGAIN: return;
                case EMFILE:
                case ENFILE:
                case ENOBUFS:
                case ENOMEM:
                    if (onOutOfDescriptors && onOutOfDescriptors()) continue;
                    if (turnAway()) continue;
                    break;
                default: break;
            }
            // Nothing of ours to let go, or an error the next try may not see: the socket
            // goes on listening and looks again in a moment, without spinning meanwhile.
            if (!std::exchange(warned_, true))
                qCWarning(lcSocket, "cannot take a command connection (%s); trying again",
                          qPrintable(ErrnoText(errno)));
            notifier_.setEnabled(false);
            resume_.start(250);
            return;
        }
    }

    // With no descriptor left at all, the spare one takes the connection for long enough
    // to tell it why it is turned away rather than leaving it to wait.
    bool turnAway() {
        if (spare_ < 0) return false;
        ::close(spare_);
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client >= 0) {
            static constexpr char kLine[] = "refused this copy of Duskvane has no file descriptor left; try again\n";
            if (::send(client, kLine, sizeof kLine - 1, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
                // It may have gone already; nothing to tell.
            }
            ::close(client);
        }
        spare_ = OpenSpare();
        return client >= 0 && spare_ >= 0;
    }

    int fd_;
    int spare_ = -1;  // kept free for turnAway()
    QString path_;
    ino_t inode_;
    QSocketNotifier notifier_;
    QTimer resume_;
    bool warned_ = false;
};

class UnixCommandConnection final : public CommandConnection {
public:
    explicit UnixCommandConnection(int fd) : fd_(fd) {}
    ~UnixCommandConnection() override { ::close(fd_); }

    bool send(const QByteArray& bytes, int timeoutMs) override {
        const auto deadline = DeadlineIn(timeoutMs);
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            pollfd p = {fd_, POLLOUT, 0};
            const int ready = ::poll(&p, 1, LeftUntil(deadline));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return false;
            const ssize_t n = ::send(fd_, bytes.constData() + sent, static_cast<std::size_t>(bytes.size() - sent),
                                     MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (n <= 0) return false;
            sent += n;
        }
        return true;
    }

    std::optional<QByteArray> readLine(int timeoutMs) override {
        const auto deadline = DeadlineIn(timeoutMs);
        for (;;) {
            if (const qsizetype end = buffer_.indexOf('\n'); end >= 0) {
                const QByteArray line = buffer_.left(end).trimmed();
                buffer_.remove(0, end + 1);
                return line;
            }
            pollfd p = {fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, LeftUntil(deadline));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return std::nullopt;
            char chunk[4096];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (n <= 0) return std::nullopt;  // hung up (a line without its end is no answer)
            buffer_.append(chunk, n);
        }
    }

private:
    int fd_;
    QByteArray buffer_;
};

}  // namespace

std::unique_ptr<CommandListener> CommandListener::listen(const QString& path, QString* why) {
    const auto address = AddressOf(path, why);
    if (!address) return nullptr;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (why) *why = ErrnoText(errno);
        return nullptr;
    }
    ::unlink(address->sun_path);
    struct stat st = {};
    // The folder is private, so nobody reaches the socket before it is made ours alone.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::chmod(address->sun_path, 0600) != 0 || ::listen(fd, SOMAXCONN) != 0 || ::lstat(address->sun_path, &st) != 0) {
        if (why) *why = ErrnoText(errno);
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<UnixCommandListener>(fd, path, st.st_ino);
}

std::unique_ptr<CommandConnection> CommandConnection::open(const QString& path, int timeoutMs, QString* why) {
    const auto address = AddressOf(path, why);
    if (!address) return nullptr;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (why) *why = ErrnoText(errno);
        return nullptr;
    }
    auto connection = std::make_unique<UnixCommandConnection>(fd);
    // A copy with a full backlog makes connect wait; no longer than the timeout.
    const int waitMs = std::max(timeoutMs, 1);  // 0 would mean no limit
    const timeval wait = {waitMs / 1000, (waitMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    int connected;
    do {
        connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    } while (connected != 0 && errno == EINTR);
    if (connected != 0) {
        if (why) *why = ErrnoText(errno);
        return nullptr;
    }
    if (!PeerIsThisUser(fd)) {
        if (why) *why = QStringLiteral("what answers at %1 is not a process of this user").arg(path);
        return nullptr;
    }
    return connection;
}

}  // namespace duskvane
