// The command socket's limits, whatever carries the bytes: a stand-in channel for each
// client, virtual time for the request-line deadline.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "VirtualTime.h"
#include "app/instance/CommandServer.h"

namespace duskvane {
namespace {

using testing::VirtualTimer;
using testing::VirtualTimerScheduler;

// The client's side of one connection, which outlives the server's channel so a test can
// see what the client got and whether it was closed.
struct Peer {
    QByteArray sent;          // by the client, not yet read by the server
    QByteArray got;           // what reached the client
    bool hungUp = false;      // the client closed its end
    bool closed = false;      // the server closed the connection
    std::int64_t room = -1;   // bytes the connection takes before the client reads; -1: no limit
    std::int64_t serverRead = 0;
    class FakeChannel* channel = nullptr;

    void send(const QByteArray& bytes);
    void hangUp();
    // The client reads what waits for it: room again, and the server hears of it.
    QByteArray take();
};

class FakeChannel final : public ClientChannel {
public:
    explicit FakeChannel(Peer& peer) : peer_(peer) { peer_.channel = this; }
    ~FakeChannel() override {
        peer_.closed = true;
        peer_.channel = nullptr;
    }

    Received read(std::int64_t max) override {
        const QByteArray bytes = peer_.sent.left(max);
        peer_.sent.remove(0, bytes.size());
        peer_.serverRead += bytes.size();
        return {bytes, bytes.isEmpty() && peer_.hungUp};
    }
    void write(const QByteArray& bytes) override {
        unsent_ += bytes;
        move();
    }
    std::int64_t unsentBytes() const override { return unsent_.size(); }

    // Into the connection as far as it has room.
    void move() {
        const std::int64_t n = peer_.room < 0 ? unsent_.size() : std::min<std::int64_t>(peer_.room, unsent_.size());
        peer_.got += unsent_.left(n);
        unsent_.remove(0, n);
        if (peer_.room >= 0) peer_.room -= n;
    }

private:
    Peer& peer_;
    QByteArray unsent_;
};

// As a socket notifier does: the server hears again while unread bytes wait.
void Peer::send(const QByteArray& bytes) {
    sent += bytes;
    for (qsizetype before = -1; channel && sent.size() != before;) {
        before = sent.size();
        if (const auto handler = channel->onReadable) handler();
    }
}

void Peer::hangUp() {
    hungUp = true;
    if (channel)
        if (const auto handler = channel->onReadable) handler();
}

QByteArray Peer::take() {
    const QByteArray bytes = got;
    if (room >= 0) room += bytes.size();
    got.clear();
    if (channel) {
        const bool hadUnsent = channel->unsentBytes() > 0;
        channel->move();
        if (hadUnsent && channel->unsentBytes() == 0)
            if (const auto handler = channel->onDrained) handler();
    }
    return bytes;
}

class CommandServerTest : public ::testing::Test {
protected:
    // Answers "status" with one line, keeps "watch" open, and leaves anything else unanswered.
    void make(CommandServer::Limits limits = {}) {
        server = std::make_unique<CommandServer>(
            [this] {
                auto timer = time.makeTimer(0, false);
                deadline = timer.get();
                return timer;
            },
            [this] { return time.now(); },
            [this](CommandClient& client, const QByteArray& line) {
                lines.push_back(line);
                if (line == "status") client.reply("status now");
                if (line == "watch") {
                    client.watch();
                    client.send("status first");
                }
            },
            limits);
    }

    Peer& connect() {
        peers.push_back(std::make_unique<Peer>());
        server->adopt(std::make_unique<FakeChannel>(*peers.back()));
        return *peers.back();
    }

    VirtualTimerScheduler time;
    VirtualTimer* deadline = nullptr;
    // Before the server: its connections tell their peers when they close, so the peers
    // outlive it.
    std::vector<std::unique_ptr<Peer>> peers;
    std::vector<QByteArray> lines;
    std::unique_ptr<CommandServer> server;
};

TEST_F(CommandServerTest, ARequestLineIsHandedOverWholeAndTheReplyClosesTheConnection) {
    make();
    Peer& peer = connect();
    peer.send("sta");
    peer.send("tus \r");
    EXPECT_TRUE(lines.empty()) << "no line before its end";
    peer.send("\nignored after the request");
    ASSERT_EQ(lines, std::vector<QByteArray>{"status"});
    EXPECT_EQ(peer.got, "status now\n");
    EXPECT_TRUE(peer.closed);
    EXPECT_EQ(server->clientCount(), 0u);

    // A request the handler leaves unanswered closes the connection all the same.
    Peer& other = connect();
    other.send("anything\n");
    EXPECT_TRUE(other.closed);
    EXPECT_EQ(other.got, "");
}

TEST_F(CommandServerTest, AConnectionThatSendsNoRequestLineInTimeIsToldWhyAndClosed) {
    make({.maxClients = 32, .requestTimeoutMs = 5000, .maxRequestBytes = 1024});
    EXPECT_FALSE(deadline->running()) << "idle, no timer";
    Peer& silent = connect();
    time.advanceBy(2000);
    Peer& partial = connect();
    partial.send("duskvane/1 sta");  // never ends its line
    Peer& prompt = connect();
    time.advanceBy(2999);
    EXPECT_FALSE(silent.closed);
    prompt.send("watch\n");
    time.advanceBy(1);
    EXPECT_TRUE(silent.closed);
    EXPECT_EQ(silent.got, "refused no request came within a few seconds\n");
    EXPECT_FALSE(partial.closed);
    time.advanceBy(1999);
    EXPECT_FALSE(partial.closed);
    time.advanceBy(1);
    EXPECT_TRUE(partial.closed);
    EXPECT_EQ(lines, std::vector<QByteArray>{"watch"});
    // A watcher has no deadline; with nobody waiting for a request the timer is off.
    time.advanceBy(60000);
    EXPECT_FALSE(prompt.closed);
    EXPECT_FALSE(deadline->running());
    EXPECT_EQ(server->clientCount(), 1u);

    // Too long a line is not waited for.
    Peer& endless = connect();
    endless.send(QByteArray(1025, 'x'));
    EXPECT_TRUE(endless.closed);
    EXPECT_EQ(endless.got, "refused the request line is too long\n");
}

TEST_F(CommandServerTest, ANewcomerPushesOutTheOldestWaitingConnectionThenTheOldestWatcher) {
    make({.maxClients = 3, .requestTimeoutMs = 5000, .maxRequestBytes = 1024});
    Peer& watcher1 = connect();
    watcher1.send("watch\n");
    Peer& silent1 = connect();
    Peer& silent2 = connect();
    Peer& newcomer = connect();
    EXPECT_TRUE(silent1.closed);
    EXPECT_EQ(silent1.got, "refused this copy of Duskvane has too many connections open; try again\n");
    EXPECT_FALSE(silent2.closed);
    EXPECT_FALSE(watcher1.closed);
    EXPECT_EQ(server->clientCount(), 3u);
    newcomer.send("status\n");
    EXPECT_EQ(newcomer.got, "status now\n") << "the newcomer is served";

    silent2.send("watch\n");
    Peer& watcher3 = connect();
    watcher3.send("watch\n");
    Peer& last = connect();
    EXPECT_TRUE(watcher1.closed) << "all watchers: the oldest goes";
    EXPECT_FALSE(silent2.closed);
    EXPECT_FALSE(watcher3.closed);
    EXPECT_FALSE(last.closed);

    // The transport out of descriptors: the same order, until nothing is left.
    EXPECT_TRUE(server->makeRoom());
    EXPECT_TRUE(last.closed) << "still waiting for its request";
    EXPECT_TRUE(server->makeRoom());
    EXPECT_TRUE(silent2.closed);
    EXPECT_TRUE(server->makeRoom());
    EXPECT_FALSE(server->makeRoom());
    EXPECT_EQ(server->clientCount(), 0u);
}

TEST_F(CommandServerTest, AWatcherThatDoesNotReadHoldsOnlyTheNewestLine) {
    make();
    Peer& reader = connect();
    reader.send("watch\n");
    Peer& stuck = connect();
    stuck.room = 20;  // takes "status first\n" and a few bytes more, then nothing
    stuck.send("watch\n");
    EXPECT_EQ(reader.take(), "status first\n");
    for (int level = 1; level <= 5000; ++level) server->sendToWatchers("status level " + QByteArray::number(level));
    EXPECT_LE(stuck.channel->unsentBytes(), 2 * 20) << "the line that is leaving and the newest after it";
    EXPECT_EQ(reader.take().count('\n'), 5000) << "a reader gets every line";

    // Once the client reads: the line it had begun, then only the newest.
    QByteArray got = stuck.take();
    got += stuck.take();
    got += stuck.take();
    EXPECT_EQ(got, "status first\nstatus level 1\nstatus level 5000\n");
    EXPECT_EQ(stuck.take(), "");
    server->sendToWatchers("status level 5001");
    EXPECT_EQ(stuck.take(), "status level 5001\n");
}

TEST_F(CommandServerTest, WhatAWatcherSendsIsReadAndDropped) {
    make();
    Peer& chatty = connect();
    chatty.send("watch\nand more");
    EXPECT_EQ(chatty.take(), "status first\n");
    for (int i = 0; i < 200; ++i) chatty.send(QByteArray(64 * 1024, 'x') + "\nwatch\nstatus\n");
    EXPECT_TRUE(chatty.sent.isEmpty()) << "nothing left unread in the connection";
    EXPECT_GT(chatty.serverRead, 13'000'000);
    EXPECT_EQ(lines, std::vector<QByteArray>{"watch"}) << "nothing after the request is taken as one";
    server->sendToWatchers("status later");
    EXPECT_EQ(chatty.take(), "status later\n");
    EXPECT_FALSE(chatty.closed);
}

TEST_F(CommandServerTest, AClientThatHangsUpIsLetGo) {
    make();
    Peer& watcher = connect();
    watcher.send("watch\n");
    Peer& quitter = connect();
    quitter.send("stat");
    EXPECT_TRUE(server->hasWatchers());
    quitter.hangUp();
    EXPECT_TRUE(quitter.closed);
    EXPECT_TRUE(lines == std::vector<QByteArray>{"watch"}) << "half a line is no request";
    watcher.hangUp();
    EXPECT_TRUE(watcher.closed);
    EXPECT_FALSE(server->hasWatchers());
    EXPECT_EQ(server->clientCount(), 0u);
    EXPECT_FALSE(deadline->running());
}

}  // namespace
}  // namespace duskvane
