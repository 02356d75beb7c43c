#include "app/instance/CommandServer.h"

#include <QtCore/QLoggingCategory>

#include <algorithm>

#include "app/instance/Requests.h"
#include "engine/Errors.h"

namespace duskvane {

namespace {

Q_LOGGING_CATEGORY(lcCommands, "duskvane.commands")

// Read in chunks, a few per turn of the event loop: a client that keeps sending cannot
// hold the program up, nor make it keep more than one chunk.
constexpr std::int64_t kChunkBytes = 4096;
constexpr int kChunksPerTurn = 16;

}  // namespace

CommandClient::CommandClient(std::unique_ptr<ClientChannel> channel, std::int64_t deadline)
    : channel_(std::move(channel)), deadline_(deadline) {}

void CommandClient::reply(const QByteArray& line) {
    if (state_ == State::Finished) return;
    channel_->write(line + '\n');
    state_ = State::Finished;
}

void CommandClient::watch() {
    if (state_ == State::Finished) return;
    state_ = State::Watching;
    received_.clear();
}

void CommandClient::send(const QByteArray& line) {
    if (state_ != State::Watching) return;
    if (channel_->unsentBytes() > 0) {
        newest_ = line + '\n';
        return;
    }
    newest_.clear();
    channel_->write(line + '\n');
}

void CommandClient::drained() {
    if (state_ != State::Watching || newest_.isEmpty() || channel_->unsentBytes() > 0) return;
    channel_->write(std::exchange(newest_, {}));
}

CommandServer::CommandServer(const TimerFactory& makeTimer, MonotonicClock nowMs, RequestHandler handle,
                             Limits limits)
    : deadline_(makeTimer()), nowMs_(std::move(nowMs)), handle_(std::move(handle)), limits_(limits) {
    deadline_->setOnTimer([this] {
        dropOverdue();
        armDeadline();
    });
}

CommandServer::~CommandServer() = default;

void CommandServer::adopt(std::unique_ptr<ClientChannel> channel) {
    if (clients_.size() >= std::max<std::size_t>(limits_.maxClients, 1)) makeRoom();
    auto client = std::unique_ptr<CommandClient>(new CommandClient(std::move(channel), nowMs_() + limits_.requestTimeoutMs));
    CommandClient* raw = client.get();
    raw->channel_->onReadable = [this, raw] {
        readFrom(*raw);
        removeFinished();
    };
    raw->channel_->onDrained = [raw] { raw->drained(); };
    clients_.push_back(std::move(client));
    // Every connection waits the same time, so an armed deadline is an earlier one's.
    if (!deadline_->enabled()) armDeadline();
}

CommandServer::Clients::iterator CommandServer::oldest(CommandClient::State state) {
    return std::find_if(clients_.begin(), clients_.end(), [state](const auto& c) { return c->state_ == state; });
}

bool CommandServer::makeRoom() {
    auto victim = oldest(CommandClient::State::AwaitingRequest);
    if (victim == clients_.end()) victim = oldest(CommandClient::State::Watching);
    if (victim == clients_.end()) return false;
    refuse(**victim, "this copy of Duskvane has too many connections open; try again");
    clients_.erase(victim);
    return true;
}

void CommandServer::sendToWatchers(const QByteArray& line) {
    for (const auto& client : clients_) client->send(line);
}

bool CommandServer::hasWatchers() const {
    return std::any_of(clients_.begin(), clients_.end(),
                       [](const auto& c) { return c->state_ == CommandClient::State::Watching; });
}

void CommandServer::readFrom(CommandClient& client) {
    for (int chunk = 0; chunk < kChunksPerTurn && client.state_ != CommandClient::State::Finished; ++chunk) {
        const ClientChannel::Received received = client.channel_->read(kChunkBytes);
        // A watcher's bytes are dropped here: nothing it sends is kept.
        if (client.state_ == CommandClient::State::AwaitingRequest) takeRequestBytes(client, received.bytes);
        if (received.ended) client.state_ = CommandClient::State::Finished;
        if (received.bytes.isEmpty()) break;
    }
}

void CommandServer::takeRequestBytes(CommandClient& client, const QByteArray& bytes) {
    client.received_ += bytes;
    const qsizetype end = client.received_.indexOf('\n');
    if (end > limits_.maxRequestBytes || (end < 0 && client.received_.size() > limits_.maxRequestBytes)) {
        refuse(client, "the request line is too long");
        return;
    }
    if (end < 0) return;
    const QByteArray line = client.received_.left(end).trimmed();
    client.received_.clear();
    client.state_ = CommandClient::State::Answering;
    handle_(client, line);
    // One request per connection: the handler has answered, or kept it to watch.
    if (client.state_ == CommandClient::State::Answering) client.state_ = CommandClient::State::Finished;
}

void CommandServer::refuse(CommandClient& client, const char* why) {
    client.reply(RefusedReply(QString::fromLatin1(why)));
}

void CommandServer::dropOverdue() {
    const std::int64_t now = nowMs_();
    for (const auto& client : clients_)
        if (client->state_ == CommandClient::State::AwaitingRequest && client->deadline_ <= now)
            refuse(*client, "no request came within a few seconds");
    removeFinished();
}

void CommandServer::armDeadline() {
    const auto first = oldest(CommandClient::State::AwaitingRequest);
    try {
        if (first == clients_.end()) {
            deadline_->setEnabled(false);
            return;
        }
        const std::int64_t wait = std::clamp<std::int64_t>((*first)->deadline_ - nowMs_(), 1, limits_.requestTimeoutMs);
        deadline_->setInterval(static_cast<std::uint32_t>(wait));
        deadline_->setEnabled(true);
    } catch (const EOutOfResources&) {
        // The number of connections stays bounded all the same; only the silent ones
        // wait for a newcomer to push them out.
        if (!std::exchange(timerRefused_, true))
            qCWarning(lcCommands, "no timer left to close connections that send no request");
    }
}

void CommandServer::removeFinished() {
    clients_.remove_if([](const auto& c) { return c->state_ == CommandClient::State::Finished; });
    // Nobody left to wait for: no wake-up for nothing.
    if (deadline_->enabled() && oldest(CommandClient::State::AwaitingRequest) == clients_.end())
        deadline_->setEnabled(false);
}

}  // namespace duskvane
