// The running copy driven from the command line, with the real program on Xvfb: every
// command does what the window's control does (the ramp and the title read back from the
// X server), --status and --watch say what the window shows, and nothing else reaches it:
// no copy, a garbage request, another user.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "ProgramRun.h"
#include "UserProgram.h"
#include "Unprivileged.h"
#include "XServerHarness.h"
#include "engine/gamma/RampRecipe.h"

namespace duskvane {
namespace {

using namespace xtest;

// Hand mode, level 128, minimum 20, the usual times.
const std::string kHandSettings =
    "[BrightnessLevel]\r\nBrightness=128\r\nBrightMin=20\r\n"
    "[TimeDownBrightness]\r\nDownHour=21\r\nDownMinute=30\r\nDownTimeH=21\r\nDownTimeM=30\r\n"
    "[TimeUpBrightness]\r\nUpHour=6\r\nUpMinute=30\r\nUpTimeH=06\r\nUpTimeM=30\r\n"
    "[BrightnessAuto]\r\nHandAuto=0\r\n";

struct Outcome {
    int status = -1;  // exit status, -1 when it did not end by itself
    std::string output;
};

// Every top-level title starting "Brightness volume - ": the window's taskbar text.
std::string WindowTitle(XGammaClient& client) {
    xcb_connection_t* c = client.connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr), &std::free);
    if (!tree) return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> name(
            xcb_get_property_reply(
                c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr),
            &std::free);
        if (!name) continue;
        const std::string text(static_cast<const char*>(xcb_get_property_value(name.get())),
                               static_cast<std::size_t>(xcb_get_property_value_length(name.get())));
        if (text.rfind("Brightness volume - ", 0) == 0) return text;
    }
    return {};
}

// Connects to the copy's socket directly and sends `bytes`; what came back (empty when
// the connection was refused or closed without a word), or "connect failed".
std::string RawRequest(const std::filesystem::path& socketPath, const std::string& bytes) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return "connect failed";
    }
    // A copy that closes the connection unanswered may do so before the request is
    // written: the write then fails (no SIGPIPE), and the read below finds nothing.
    if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0 && errno != EPIPE && errno != ECONNRESET) {
        ::close(fd);
        return "write failed";
    }
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string answer;
    char buffer[512];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return answer;
}

// A connection of the test's own to the copy's socket, held open as long as it lives.
class RawClient {
public:
    explicit RawClient(const std::filesystem::path& socketPath) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    bool send(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Everything until the copy closes the connection, or until `timeout` passes.
    std::string readToEnd(std::chrono::milliseconds timeout, bool* closed = nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string answer;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buffer[4096];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) {
                if (closed) *closed = true;
                return answer;
            }
            answer.append(buffer, static_cast<std::size_t>(n));
        }
        if (closed) *closed = false;
        return answer;
    }

private:
    int fd_;
    bool connected_ = false;
};

// Resident memory of a process in kB, from /proc.
long ResidentKb(pid_t pid) {
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

std::size_t OpenDescriptors(pid_t pid) {
    const std::filesystem::path folder = "/proc/" + std::to_string(pid) + "/fd";
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

class RemoteCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ProgramAvailable()) GTEST_SKIP() << "the duskvane executable is not built: " << ProgramUnderTest();
        std::string error;
        server = XServer::StartXvfb(&error);
        ASSERT_TRUE(server) << error;
        client = std::make_unique<XGammaClient>(server->display());
        const auto crtc = client->gammaCrtcs().at(0);
        crtcId = crtc.id;
        gammaSize = crtc.gammaSize;
        startup = ScaledRamp(gammaSize, 200, 200, 200);
        client->write(crtcId, startup);
    }

    // Starts the program and waits until its window answers --status.
    void startProgram(ProgramRun& run, const ProgramRun::Env& env = {}) {
        run.start(server->display(), {}, env);
        const bool up = PollUntil([&] { return command(run, {"--status"}).status == 0; }, kStartTimeout, 250ms);
        ASSERT_TRUE(up) << "the running copy never answered --status\n" << run.output();
    }

    Outcome command(ProgramRun& run, std::vector<std::string> args, const ProgramRun::Env& env = {}) {
        const auto log = run.folder() / "command.log";
        auto child = run.launch(server->display(), std::move(args), env, log);
        const auto status = child->waitExit(10s);
        Outcome outcome;
        if (status && WIFEXITED(*status)) outcome.status = WEXITSTATUS(*status);
        outcome.output = ReadFile(log);
        return outcome;
    }

    ChannelRamps level(int l) const { return ResampleToSize(BuildLevelRamp(static_cast<std::uint16_t>(l)), gammaSize); }
    ChannelRamps screen() { return client->read(crtcId); }

    std::filesystem::path socketOf(const ProgramRun& run) const {
        return run.runtime() / "duskvane" / ("instance-_" + server->display().substr(1) + ".0.sock");
    }

    std::unique_ptr<XServer> server;
    std::unique_ptr<XGammaClient> client;
    std::uint32_t crtcId = 0;
    std::size_t gammaSize = 0;
    ChannelRamps startup;
};

// Each command in turn on one running copy: the screen shows what the window's control
// would have put there, the title follows, and --status says what the window shows.
TEST_F(RemoteCommandTest, EveryCommandDoesWhatTheWindowsControlDoes) {
    ProgramRun run(kHandSettings);
    startProgram(run);
    struct Step {
        std::vector<std::string> args;
        ChannelRamps screen;
        int title;
        std::string status;
    };
    const Step steps[] = {
        // "Night" shows the minimum + 1 and puts the minimum's ramp on the screen.
        {{"--night"}, level(20), 21, "level 21, hand mode, down 21:30, up 06:30, minimum 20"},
        // "Day" puts back the ramp the screen had when the program started.
        {{"--day"}, startup, 128, "level 128, hand mode, down 21:30, up 06:30, minimum 20"},
        {{"--level", "96"}, level(96), 96, "level 96, hand mode, down 21:30, up 06:30, minimum 20"},
        {{"--auto"}, level(96), 96, "level 96, automatic mode, down 21:30, up 06:30, minimum 20, fades "},
        // From automatic mode --level switches to hand mode; going below the minimum
        // pushes it down as holding "-" does.
        {{"--level", "10"}, level(10), 10, "level 10, hand mode, down 21:30, up 06:30, minimum 9"},
        {{"--auto"}, level(10), 10, "level 10, automatic mode"},
        {{"--hand"}, level(10), 10, "level 10, hand mode, down 21:30, up 06:30, minimum 9"},
        {{"--level", "150"}, level(150), 150, "level 150, hand mode"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE("duskvane " + step.args.front() + (step.args.size() > 1 ? " " + step.args[1] : ""));
        const auto started = std::chrono::steady_clock::now();
        const Outcome done = command(run, step.args);
        EXPECT_EQ(done.status, 0) << done.output;
        EXPECT_EQ(done.output, "") << "a command that was done says nothing";
        EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
        EXPECT_EQ(screen(), step.screen) << DescribeDifference(screen(), step.screen);
        const std::string title = "Brightness volume - " + std::to_string(step.title);
        EXPECT_TRUE(PollUntil([&] { return WindowTitle(*client) == title; }, 2s)) << WindowTitle(*client);
        const Outcome status = command(run, {"--status"});
        EXPECT_EQ(status.status, 0);
        EXPECT_EQ(status.output.rfind(step.status, 0), 0u) << status.output;
        EXPECT_EQ(status.output.find("level " + std::to_string(step.title) + ","), 0u) << "the title and --status agree";
    }

    const Outcome json = command(run, {"--status", "--json"});
    ASSERT_EQ(json.status, 0) << json.output;
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(json.output)).object();
    EXPECT_EQ(object["level"].toInt(), 150);
    EXPECT_EQ(object["minimum"].toInt(), 9);
    EXPECT_EQ(object["mode"].toString(), "hand");
    EXPECT_EQ(object["down"].toString(), "21:30");

    // A level the window would not take is refused before anything is sent.
    const Outcome refused = command(run, {"--level", "151"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.output.find("--level takes a whole number from 1 to 150"), std::string::npos) << refused.output;
    EXPECT_EQ(screen(), level(150));

    // Closing the window as usual still writes what the commands set.
    ASSERT_TRUE(StopPolitely(run, SIGTERM));
    EXPECT_EQ(screen(), startup);
    EXPECT_NE(ReadFile(run.ini()).find("Brightness=150\r\nBrightMin=9\r\n"), std::string::npos) << ReadFile(run.ini());
}

// Garbage, an unknown command, a newer version's request, an endless line: each is
// refused (or dropped) and the copy goes on unchanged.
TEST_F(RemoteCommandTest, AGarbageRequestLeavesTheCopyRunningAndUnchanged) {
    ProgramRun run(kHandSettings);
    startProgram(run);
    ASSERT_EQ(command(run, {"--level", "77"}).status, 0);
    const std::string before = command(run, {"--status"}).output;

    const std::filesystem::path socket = socketOf(run);
    ASSERT_TRUE(std::filesystem::exists(socket)) << socket;
    struct Case {
        std::string bytes;
        std::string answerStarts;
    };
    const Case cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", "refused not a Duskvane request"},
        {"duskvane/1 dim\n", "refused unknown command 'dim'"},
        {"duskvane/1 level 0\n", "refused the level must be a whole number from 1 to 150"},
        {"duskvane/2 night\n", "refused this copy of Duskvane speaks request version 1, not 2"},
        {std::string("\0\xff\xfe night\n", 10), "refused not a Duskvane request"},
        {std::string("duskvane/1\0garbage night\n", 25), "refused not a Duskvane request"},
        {"duskvane/+1 night\n", "refused not a Duskvane request"},
        {std::string(4000, 'x'), ""},  // no line end: let go
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 20));
        const std::string answer = RawRequest(socket, c.bytes);
        EXPECT_EQ(answer.rfind(c.answerStarts, 0), 0u) << answer;
        EXPECT_FALSE(run.process().waitExit(0ms)) << run.output();
        EXPECT_EQ(screen(), level(77));
    }
    EXPECT_EQ(command(run, {"--status"}).output, before);

    // What an older client sends, the plain "day", is still done.
    EXPECT_EQ(RawRequest(socket, "day\n").rfind("ok ", 0), 0u);
    EXPECT_EQ(screen(), startup);
}

// --watch prints the state at once and then a line per change, nothing while idle, and
// ends with status 3 when the copy ends.
TEST_F(RemoteCommandTest, WatchPrintsALinePerChangeAndNothingWhileIdle) {
    ProgramRun run(kHandSettings);
    startProgram(run);
    const auto log = run.folder() / "watch.log";
    auto watch = run.launch(server->display(), {"--watch"}, {}, log);
    auto lines = [&] {
        std::vector<std::string> out;
        std::istringstream in(ReadFile(log));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    };
    ASSERT_TRUE(PollUntil([&] { return lines().size() == 1; }, 5s)) << ReadFile(log);
    EXPECT_EQ(lines()[0], "level 128, hand mode, down 21:30, up 06:30, minimum 20, warmth 6500 K");
    SleepFor(3s);
    EXPECT_EQ(lines().size(), 1u) << "an idle copy sent something:\n" << ReadFile(log);

    ASSERT_EQ(command(run, {"--night"}).status, 0);
    ASSERT_TRUE(PollUntil([&] { return lines().size() >= 2; }, 3s));
    ASSERT_EQ(command(run, {"--auto"}).status, 0);
    ASSERT_TRUE(PollUntil([&] { return lines().size() >= 3; }, 3s));
    SleepFor(1s);
    const std::vector<std::string> expected = {
        "level 128, hand mode, down 21:30, up 06:30, minimum 20, warmth 6500 K",
        "level 21, hand mode, down 21:30, up 06:30, minimum 20, warmth 6500 K",
    };
    const std::vector<std::string> seen = lines();
    ASSERT_EQ(seen.size(), 3u) << ReadFile(log);
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 2), expected);
    EXPECT_EQ(seen[2].rfind("level 21, automatic mode, down 21:30, up 06:30, minimum 20, fades ", 0), 0u) << seen[2];
    EXPECT_TRUE(watch->running());

    ASSERT_TRUE(StopPolitely(run, SIGTERM));
    const auto status = watch->waitExit(5s);
    ASSERT_TRUE(status && WIFEXITED(*status)) << "--watch did not end with the copy";
    EXPECT_EQ(WEXITSTATUS(*status), 3);
    EXPECT_NE(ReadFile(log).find("duskvane: the running copy has ended"), std::string::npos);
}

// A burst of connections held open past the copy's descriptor limit (lowered here to a
// few more than it has open, as a thousand connections would do at the usual limit):
// the copy lets its oldest connections go, keeps listening, and a command still works
// while the burst is held and after it.
TEST_F(RemoteCommandTest, ABurstOfConnectionsPastTheDescriptorLimitLeavesTheCommandLineWorking) {
    ProgramRun run(kHandSettings);
    startProgram(run);
    const pid_t pid = run.process().pid();
    const rlimit limit{OpenDescriptors(pid) + 8, 4096};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &limit, nullptr), 0) << std::strerror(errno);

    std::vector<std::unique_ptr<RawClient>> burst;
    for (int i = 0; i < 100; ++i) {
        burst.push_back(std::make_unique<RawClient>(socketOf(run)));
        ASSERT_TRUE(burst.back()->connected()) << "connection " << i;
    }
    SleepFor(500ms);
    const Outcome during = command(run, {"--level", "70"});
    EXPECT_EQ(during.status, 0) << during.output;
    EXPECT_EQ(screen(), level(70));
    // The oldest of the burst were let go with a reason.
    EXPECT_EQ(burst.front()->readToEnd(2s).rfind("refused ", 0), 0u);

    burst.clear();
    const Outcome after = command(run, {"--status"});
    EXPECT_EQ(after.status, 0) << after.output;
    EXPECT_EQ(after.output.rfind("level 70, hand mode", 0), 0u) << after.output;
    EXPECT_FALSE(run.process().waitExit(0ms)) << run.output();
    EXPECT_TRUE(std::filesystem::exists(socketOf(run)));
    // A second start still finds the copy and leaves.
    auto second = run.launch(server->display(), {}, {}, run.folder() / "second.log");
    const auto secondStatus = second->waitExit(10s);
    ASSERT_TRUE(secondStatus && WIFEXITED(*secondStatus)) << ReadFile(run.folder() / "second.log");
    EXPECT_EQ(WEXITSTATUS(*secondStatus), 0) << ReadFile(run.folder() / "second.log");
}

// A connection that never sends its request line is closed after a few seconds, told why.
TEST_F(RemoteCommandTest, ASilentConnectionIsClosedAfterAFewSeconds) {
    ProgramRun run(kHandSettings);
    startProgram(run);
    RawClient silent(socketOf(run));
    ASSERT_TRUE(silent.connected());
    const auto started = std::chrono::steady_clock::now();
    bool closed = false;
    const std::string answer = silent.readToEnd(15s, &closed);
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(closed);
    EXPECT_EQ(answer, "refused no request came within a few seconds\n");
    EXPECT_GT(waited, 4s);
    EXPECT_LT(waited, 8s);
}

// A watcher that keeps sending, and watchers that never read their lines, cost the copy
// no memory that grows with them.
TEST_F(RemoteCommandTest, WatchersThatSendOrNeverReadDoNotGrowTheCopysMemory) {
    ProgramRun run(kHandSettings);
    startProgram(run);
    const pid_t pid = run.process().pid();
    // One level request on a connection of its own, as the command line makes it.
    auto setLevel = [&](int l) {
        RawClient client(socketOf(run));
        return client.send("duskvane/1 level " + std::to_string(l) + "\n") && client.readToEnd(5s) == "ok\n";
    };
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(setLevel(90 + i % 2));  // the copy's memory settles
    const long before = ResidentKb(pid);

    RawClient chatty(socketOf(run));
    ASSERT_TRUE(chatty.send("duskvane/1 watch\n"));
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(chatty.send(block)) << "after " << i << " MB";

    std::vector<std::unique_ptr<RawClient>> deaf;
    for (int i = 0; i < 30; ++i) {
        deaf.push_back(std::make_unique<RawClient>(socketOf(run)));
        ASSERT_TRUE(deaf.back()->send("duskvane/1 watch\n"));
    }
    for (int i = 0; i < 4000; ++i) ASSERT_TRUE(setLevel(90 + i % 2)) << "change " << i;
    const long after = ResidentKb(pid);
    EXPECT_LT(after - before, 16 * 1024) << "resident " << before << " kB before, " << after << " kB after";

    // The chatty watcher still gets its lines: the newest is the last level set.
    ASSERT_TRUE(setLevel(77));
    EXPECT_NE(chatty.readToEnd(1s).find("\"level\":77"), std::string::npos);
    EXPECT_FALSE(run.process().waitExit(0ms)) << run.output();
}

ChannelRamps Warm(int level, int kelvin, std::size_t size) {
    RampRecipe recipe;
    recipe.level = static_cast<std::uint16_t>(level);
    recipe.white = WhitePointFor(kelvin);
    return BuildOutputRamp(recipe, {}, size);
}

// --warmth sets the night temperature and saves it at once; --level +N and -N step from
// the level shown. The screen read back through RandR shows each.
TEST_F(RemoteCommandTest, WarmthAndLevelStepsFromTheCommandLine) {
    ProgramRun run(kHandSettings);
    startProgram(run);
    Outcome done = command(run, {"--warmth", "3400"});
    ASSERT_EQ(done.status, 0) << done.output;
    EXPECT_EQ(done.output, "");
    EXPECT_NE(ReadFile(run.ini()).find("[NightWarmth]\r\nKelvin=3400\r\n"), std::string::npos)
        << "saved while the copy runs:\n" << ReadFile(run.ini());
    EXPECT_EQ(screen(), level(128)) << "128 stays neutral";

    ASSERT_EQ(command(run, {"--night"}).status, 0);
    EXPECT_EQ(screen(), Warm(20, 3400, gammaSize)) << DescribeDifference(screen(), Warm(20, 3400, gammaSize));

    ASSERT_EQ(command(run, {"--level", "100"}).status, 0);
    for (const int expected : {90, 80}) {
        done = command(run, {"--level", "-10"});
        ASSERT_EQ(done.status, 0) << done.output;
        const ChannelRamps shown = Warm(expected, WarmthAtLevel(expected, 20, 3400), gammaSize);
        EXPECT_EQ(screen(), shown) << expected << ": " << DescribeDifference(screen(), shown);
    }
    EXPECT_EQ(command(run, {"--status"}).output.rfind("level 80, hand mode", 0), 0u);
    ASSERT_EQ(command(run, {"--level=+149"}).status, 0);
    EXPECT_EQ(screen(), level(150)) << "the step stops at the gauge's bound";

    // Refused before anything is sent: the copy is not asked.
    struct Refusal {
        std::vector<std::string> args;
        const char* says;
    };
    const Refusal refusals[] = {
        {{"--warmth", "999"}, "--warmth takes a whole number of kelvin from 1000 to 6500, not '999'"},
        {{"--warmth", "hot"}, "not 'hot'"},
        {{"--level", "+150"}, "or a step +N or -N, N from 1 to 149, not '+150'"},
        {{"--level", "-x"}, "not '-x'"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.args[0] + " " + r.args[1]);
        const Outcome refused = command(run, r.args);
        EXPECT_EQ(refused.status, 2);
        EXPECT_NE(refused.output.find(r.says), std::string::npos) << refused.output;
    }
    EXPECT_EQ(screen(), level(150));

    // The copy refuses what it cannot do, with the reason: a file it cannot write leaves
    // the night temperature as it was.
    std::filesystem::remove(run.ini());
    std::filesystem::create_directory(run.ini());
    done = command(run, {"--warmth", "2000"});
    EXPECT_EQ(done.status, 1);
    EXPECT_EQ(done.output, "duskvane: the running copy refused: the night temperature stays 3400 K: Unable to write "
                           "to " + run.ini().string() + "\n");
    std::filesystem::remove(run.ini());
    ASSERT_EQ(command(run, {"--night"}).status, 0);
    EXPECT_EQ(screen(), Warm(20, 3400, gammaSize));

    const QJsonObject json =
        QJsonDocument::fromJson(QByteArray::fromStdString(command(run, {"--status", "--json"}).output)).object();
    EXPECT_EQ(json["warmth"].toInt(-1), 3400) << "Night shows the full night temperature";
    EXPECT_EQ(json["night_warmth"].toInt(-1), 3400);
    EXPECT_TRUE(json["follow_sun"].isBool());
    EXPECT_FALSE(json["follow_sun"].toBool());
    for (const char* none : {"sunset", "sunrise", "location"}) {
        EXPECT_TRUE(json.contains(none)) << none;
        EXPECT_TRUE(json[none].isNull()) << none;
    }
    EXPECT_NE(json["line"].toString().toStdString().find(", warmth 3400 K (night 3400 K)"), std::string::npos)
        << json["line"].toString().toStdString();

    ASSERT_TRUE(StopPolitely(run, SIGTERM));
    EXPECT_NE(ReadFile(run.ini()).find("[NightWarmth]\r\nKelvin=3400\r\n"), std::string::npos) << ReadFile(run.ini());
}

// A warmth set from the command line is a line for --watch, in either form; the same
// temperature again changes nothing and prints nothing.
TEST_F(RemoteCommandTest, WatchPrintsALineOnAWarmthChange) {
    ProgramRun run(kHandSettings);
    startProgram(run);
    ASSERT_EQ(command(run, {"--level", "64"}).status, 0);
    const auto textLog = run.folder() / "watch.log";
    const auto jsonLog = run.folder() / "watch.json";
    auto text = run.launch(server->display(), {"--watch"}, {}, textLog);
    auto json = run.launch(server->display(), {"--watch", "--json"}, {}, jsonLog);
    auto lines = [](const std::filesystem::path& log) {
        std::vector<std::string> out;
        std::istringstream in(ReadFile(log));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    };
    ASSERT_TRUE(PollUntil([&] { return lines(textLog).size() == 1 && lines(jsonLog).size() == 1; }, 5s))
        << ReadFile(textLog) << ReadFile(jsonLog);
    EXPECT_EQ(lines(textLog)[0], "level 64, hand mode, down 21:30, up 06:30, minimum 20, warmth 6500 K");

    ASSERT_EQ(command(run, {"--warmth", "3000"}).status, 0);
    ASSERT_TRUE(PollUntil([&] { return lines(textLog).size() == 2 && lines(jsonLog).size() == 2; }, 3s))
        << ReadFile(textLog) << ReadFile(jsonLog);
    const std::string warm = std::to_string(WarmthAtLevel(64, 20, 3000));
    EXPECT_EQ(lines(textLog)[1],
              "level 64, hand mode, down 21:30, up 06:30, minimum 20, warmth " + warm + " K (night 3000 K)");
    const QJsonObject status = QJsonDocument::fromJson(QByteArray::fromStdString(lines(jsonLog)[1])).object();
    EXPECT_EQ(status["night_warmth"].toInt(), 3000);
    EXPECT_EQ(status["warmth"].toInt(), WarmthAtLevel(64, 20, 3000));

    ASSERT_EQ(command(run, {"--warmth", "3000"}).status, 0);
    SleepFor(1s);
    EXPECT_EQ(lines(textLog).size(), 2u) << ReadFile(textLog);
    EXPECT_EQ(lines(jsonLog).size(), 2u) << ReadFile(jsonLog);
    EXPECT_TRUE(text->running());
    EXPECT_TRUE(json->running());
    ASSERT_TRUE(StopPolitely(run, SIGTERM));
}

// libfaketime moves the program's clocks; Debian installs it here (package faketime).
std::filesystem::path FakeTimeLibrary() {
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                             "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                             "/usr/lib/faketime/libfaketime.so.1"})
        if (std::filesystem::exists(path)) return path;
    return {};
}

// The evening fade at twenty times the speed: one watched line per step, each one level
// lower, and the screen at that level.
TEST_F(RemoteCommandTest, WatchFollowsEachStepOfAFade) {
    const auto fakeTime = FakeTimeLibrary();
    if (fakeTime.empty()) GTEST_SKIP() << "libfaketime is not installed (Debian: faketime)";
    std::string settings = kHandSettings;
    settings.replace(settings.find("BrightMin=20"), 12, "BrightMin=0");
    settings.replace(settings.find("HandAuto=0"), 10, "HandAuto=1");
    ProgramRun run(settings);
    // From 21:29:50, twenty times faster: the splash takes half a second, the fade starts
    // half a second later and steps every 28 s of its time, 1.4 s of ours.
    startProgram(run, {{"LD_PRELOAD", fakeTime.string()}, {"FAKETIME", "@2026-12-14 21:29:50 x20"}});
    const auto log = run.folder() / "watch.log";
    auto watch = run.launch(server->display(), {"--watch"}, {}, log);
    std::vector<int> levels;
    std::vector<std::string> nexts;
    auto read = [&] {
        levels.clear();
        nexts.clear();
        std::istringstream in(ReadFile(log));
        for (std::string line; std::getline(in, line);) {
            levels.push_back(std::stoi(line.substr(6)));
            // Level, mode, down, up, minimum, then what comes next.
            std::size_t at = 0;
            for (int piece = 0; piece < 5 && at != std::string::npos; ++piece) at = line.find(", ", at + 1);
            nexts.push_back(at == std::string::npos ? "" : line.substr(at + 2, line.find(", ", at + 2) - at - 2));
        }
        return levels.size();
    };
    ASSERT_TRUE(PollUntil([&] { return read() > 0 && levels.back() <= 124; }, 20s, 100ms)) << ReadFile(log);
    ASSERT_TRUE(PollUntil([&] { return screen() == level(levels.back()) || screen() == level(levels.back() - 1); }, 2s));
    // After the first line (taken before or after the fade started) each line is one
    // step: one level lower, never the same state twice.
    for (std::size_t i = 1; i < levels.size(); ++i) {
        SCOPED_TRACE(ReadFile(log));
        if (nexts[i - 1] == "fading down to 1") EXPECT_EQ(levels[i], levels[i - 1] - 1) << "line " << i;
        else EXPECT_EQ(nexts[i], "fading down to 1") << "line " << i;
    }
    EXPECT_EQ(nexts.back(), "fading down to 1");
}

TEST_F(RemoteCommandTest, WithNoCopyRunningEachCommandSaysSoAndEndsWithThree) {
    ProgramRun run(kHandSettings);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--status"}, {"--night"}, {"--level", "50"}, {"--watch"}, {"--status", "--json"}}) {
        SCOPED_TRACE(args.front());
        const Outcome outcome = command(run, args);
        EXPECT_EQ(outcome.status, 3) << outcome.output;
        EXPECT_EQ(outcome.output, "duskvane: Duskvane is not running on this display\n");
    }
    EXPECT_EQ(screen(), startup);
}

// Another user can neither use the first user's runtime folder nor reach its socket.
TEST_F(RemoteCommandTest, AnotherUserCannotDriveTheCopy) {
    if (!testing::RunningAsRoot()) GTEST_SKIP() << "acting as another user needs root";
    ProgramRun run(kHandSettings);
    // Only the program's own folder stands in the way: the scratch folders are open to
    // everyone, the program copy readable and runnable.
    std::filesystem::permissions(run.folder(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec |
                                                   std::filesystem::perms::others_read);
    std::filesystem::permissions(run.runtime(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
    startProgram(run);
    ASSERT_EQ(command(run, {"--level", "64"}).status, 0);
    const std::filesystem::path socket = socketOf(run);
    const std::string display = server->display();
    const std::filesystem::path program = run.folder() / "duskvane";
    const std::filesystem::path runtime = run.runtime();
    EXPECT_TRUE(testing::RunAsUnprivilegedUser([&] {
        EXPECT_EQ(RawRequest(socket, "duskvane/1 night\n"), "connect failed");
        ChildProcess night({program.string(),
                            {"--night"},
                            {{"DISPLAY", display}, {"XDG_RUNTIME_DIR", runtime.string()}, {"WAYLAND_DISPLAY", std::nullopt}},
                            {}});
        const auto status = night.waitExit(10s);
        ASSERT_TRUE(status && WIFEXITED(*status));
        EXPECT_NE(WEXITSTATUS(*status), 0);
    }));
    EXPECT_EQ(screen(), level(64));
    EXPECT_EQ(command(run, {"--status"}).output.rfind("level 64, hand mode", 0), 0u);
}

// The other way round: a process of another user that can reach the copy's socket (root
// here, whom the folder's mode does not stop) is let go unanswered, and nothing changes.
TEST_F(RemoteCommandTest, AConnectionFromAnotherUserIsClosedUnanswered) {
    if (!testing::RunningAsRoot()) GTEST_SKIP() << "acting as another user needs root";
    UserProgram user(4242, kHandSettings);
    user.start(server->display());
    auto status = [&] {
        const auto log = user.folder() / "status.log";
        const auto child = user.launch(server->display(), {"--status"}, log);
        const auto exit = child->waitExit(10s);
        return exit && WIFEXITED(*exit) && WEXITSTATUS(*exit) == 0 ? ReadFile(log) : std::string();
    };
    ASSERT_TRUE(PollUntil([&] { return !status().empty(); }, kStartTimeout, 250ms)) << user.output();
    const std::filesystem::path socket =
        user.runtime() / "duskvane" / ("instance-_" + server->display().substr(1) + ".0.sock");
    EXPECT_EQ(RawRequest(socket, "duskvane/1 night\n"), "");
    EXPECT_EQ(RawRequest(socket, "show\n"), "");
    EXPECT_EQ(status().rfind("level 128, hand mode", 0), 0u);
    EXPECT_EQ(screen(), level(128));
}

}  // namespace
}  // namespace duskvane
