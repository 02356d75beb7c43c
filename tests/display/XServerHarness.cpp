#include "XServerHarness.h"

#include "Unprivileged.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ;

namespace duskvane::xtest {

namespace {

struct FreeWithFree {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeWithFree>;

// A file descriptor closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

std::runtime_error SystemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

std::string Tail(const std::filesystem::path& file, std::size_t lines) {
    std::ifstream in(file);
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);) all.push_back(line);
    std::string out;
    for (std::size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i) out += all[i] + "\n";
    return out;
}

}  // namespace

void SleepFor(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

std::string FindProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const auto candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

ChildProcess::Launch AsUnprivilegedUser(std::vector<std::string> command,
                                        std::map<std::string, std::optional<std::string>> env,
                                        std::filesystem::path output) {
    if (!duskvane::testing::RunningAsRoot()) {
        const std::string program = command.front();
        command.erase(command.begin());
        return {program, std::move(command), std::move(env), std::move(output)};
    }
    // The test's own state folder is root's: the user keeps state under its HOME.
    env.try_emplace("XDG_STATE_HOME", std::nullopt);
    const auto user = duskvane::testing::UnprivilegedUser();
    std::vector<std::string> args = {"--reuid=" + std::to_string(user.uid), "--regid=" + std::to_string(user.gid),
                                     "--clear-groups", "--pdeathsig=SIGKILL"};
    args.insert(args.end(), command.begin(), command.end());
    return {"setpriv", std::move(args), std::move(env), std::move(output)};
}

std::string DescribeWaitStatus(int status) {
    if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    return "wait status " + std::to_string(status);
}

ChildProcess::ChildProcess(const Launch& launch) {
    const std::string path = FindProgram(launch.program);
    if (path.empty()) throw std::runtime_error("program not found: " + launch.program);

    // Everything the child needs is built before fork: after it, only system calls.
    std::vector<std::string> argStore{path};
    argStore.insert(argStore.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::map<std::string, std::string> envMap;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string::npos) envMap[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [key, value] : launch.env) {
        if (value)
            envMap[key] = *value;
        else
            envMap.erase(key);
    }
    std::vector<std::string> envStore;
    for (const auto& [key, value] : envMap) envStore.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::string outputPath = launch.output.empty() ? std::string("/dev/null") : launch.output.string();
    Fd out(::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.get() < 0) throw SystemError("cannot open " + outputPath);
    Fd in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) throw SystemError("cannot open /dev/null");

    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) throw SystemError("fork");
    if (pid_ == 0) {
        // A test that crashes or is killed by its timeout must not leave servers behind.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        // The signals the tests send must reach the program with their default meaning,
        // however the test runner itself was started (a background shell ignores SIGINT).
        for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGQUIT}) ::signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::dup2(in.get(), 0);
        ::dup2(out.get(), 1);
        ::dup2(out.get(), 2);
        if (launch.keepFd >= 0) ::fcntl(launch.keepFd, F_SETFD, 0);
        ::execve(path.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
}

ChildProcess::~ChildProcess() {
    try {
        stop();
    } catch (...) {
        // Nothing sensible is left to do in a destructor; the kernel reaps the orphan.
    }
}

bool ChildProcess::running() {
    if (status_) return false;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) status_ = status;
    return !status_;
}

void ChildProcess::signal(int sig) {
    if (running()) ::kill(pid_, sig);
}

std::optional<int> ChildProcess::waitExit(std::chrono::milliseconds timeout) {
    PollUntil([this] { return !running(); }, timeout, std::chrono::milliseconds(10));
    return status_;
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0 || !running()) return;
    ::kill(pid_, SIGTERM);
    if (waitExit(grace)) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_) status_ = status;
}

XServer::~XServer() {
    // The server goes first, then the folder that holds its log and configuration.
    process_.reset();
}

std::string XServer::logTail() const { return Tail(log_, 25); }

std::unique_ptr<XServer> XServer::Start(std::unique_ptr<XServer> server, ChildProcess::Launch launch, int readFd,
                                        std::string* error) {
    Fd read(readFd);
    Fd write(launch.keepFd);
    try {
        server->process_ = std::make_unique<ChildProcess>(launch);
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return nullptr;
    }
    // Only the child may hold the write end now: end of file then means the server died.
    write.reset();

    // The server writes its display number once it accepts connections.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (number.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{read.get(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            if (error) *error = launch.program + " did not report a display within 30 s\n" + server->logTail();
            return nullptr;
        }
        char buf[32];
        const ssize_t n = ::read(read.get(), buf, sizeof buf);
        if (n <= 0) {
            const auto status = server->process_->waitExit(std::chrono::seconds(2));
            if (error)
                *error = launch.program + " ended before accepting connections (" +
                         (status ? DescribeWaitStatus(*status) : std::string("still running")) + ")\n" +
                         server->logTail();
            return nullptr;
        }
        number.append(buf, static_cast<std::size_t>(n));
    }
    server->display_ = ":" + number.substr(0, number.find('\n'));
    return server;
}

std::unique_ptr<XServer> XServer::StartXvfb(std::string* error) {
    std::unique_ptr<XServer> server(new XServer);
    server->dir_ = std::make_unique<ScratchDir>();
    server->log_ = server->dir_->path() / "xvfb.log";
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw SystemError("pipe");
    ChildProcess::Launch launch{"Xvfb",
                            {"-displayfd", std::to_string(fds[1]), "-screen", "0", "800x600x24", "-noreset",
                             "-nolisten", "tcp"},
                            {},
                            server->log_,
                            fds[1]};
    return Start(std::move(server), std::move(launch), fds[0], error);
}

std::unique_ptr<XServer> XServer::StartXorgDummy(std::string* error) {
    // The server binary itself, not the wrapper that only lets console users start it:
    // the dummy driver needs no privileges and no virtual terminal.
    const std::string xorg = FindProgram("/usr/lib/xorg/Xorg").empty() ? "Xorg" : "/usr/lib/xorg/Xorg";
    std::unique_ptr<XServer> server(new XServer);
    server->dir_ = std::make_unique<ScratchDir>();
    const auto& dir = server->dir_->path();
    server->log_ = dir / "xorg.log";
    std::filesystem::create_directory(dir / "xorg.conf.d");
    // Xorg reports an empty configuration folder as an error; a comment keeps it quiet.
    std::ofstream(dir / "xorg.conf.d" / "00-nothing.conf") << "# intentionally empty\n";
    std::ofstream(dir / "xorg.conf") << R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0 - 1000.0
  VertRefresh 5.0 - 200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1024x768"
    Virtual 1024 768
  EndSubSection
EndSection
)";
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw SystemError("pipe");
    ChildProcess::Launch launch{xorg,
                            {"-displayfd", std::to_string(fds[1]), "-config", (dir / "xorg.conf").string(),
                             "-configdir", (dir / "xorg.conf.d").string(), "-noreset", "-logfile",
                             server->log_.string(), "-nolisten", "tcp", "+extension", "RANDR"},
                            {},
                            dir / "xorg.out",
                            fds[1]};
    return Start(std::move(server), std::move(launch), fds[0], error);
}

XGammaClient::XGammaClient(const std::string& display) {
    connection_ = xcb_connect(display.c_str(), &screen_);
    if (xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        throw std::runtime_error("cannot connect to X display " + display);
    }
}

XGammaClient::~XGammaClient() { xcb_disconnect(connection_); }

std::vector<CrtcInfo> XGammaClient::gammaCrtcs() {
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screen_ && it.rem > 0; ++i) xcb_screen_next(&it);
    if (it.rem == 0) throw std::runtime_error("no such X screen");
    Reply<xcb_randr_get_screen_resources_current_reply_t> resources(xcb_randr_get_screen_resources_current_reply(
        connection_, xcb_randr_get_screen_resources_current(connection_, it.data->root), nullptr));
    if (!resources) throw std::runtime_error("GetScreenResourcesCurrent failed");
    const auto* ids = xcb_randr_get_screen_resources_current_crtcs(resources.get());
    const int count = xcb_randr_get_screen_resources_current_crtcs_length(resources.get());
    std::vector<CrtcInfo> out;
    for (int i = 0; i < count; ++i) {
        Reply<xcb_randr_get_crtc_gamma_size_reply_t> size(
            xcb_randr_get_crtc_gamma_size_reply(connection_, xcb_randr_get_crtc_gamma_size(connection_, ids[i]), nullptr));
        Reply<xcb_randr_get_crtc_info_reply_t> info(xcb_randr_get_crtc_info_reply(
            connection_, xcb_randr_get_crtc_info(connection_, ids[i], resources->config_timestamp), nullptr));
        if (!size || !info) throw std::runtime_error("CRTC query failed");
        if (size->size > 0) out.push_back({ids[i], size->size, info->mode != XCB_NONE});
    }
    std::sort(out.begin(), out.end(), [](const CrtcInfo& a, const CrtcInfo& b) { return a.id < b.id; });
    return out;
}

ChannelRamps XGammaClient::read(std::uint32_t crtc) {
    Reply<xcb_randr_get_crtc_gamma_reply_t> r(
        xcb_randr_get_crtc_gamma_reply(connection_, xcb_randr_get_crtc_gamma(connection_, crtc), nullptr));
    if (!r) throw std::runtime_error("GetCrtcGamma failed");
    const auto* red = xcb_randr_get_crtc_gamma_red(r.get());
    const auto* green = xcb_randr_get_crtc_gamma_green(r.get());
    const auto* blue = xcb_randr_get_crtc_gamma_blue(r.get());
    return ChannelRamps{{red, red + r->size}, {green, green + r->size}, {blue, blue + r->size}};
}

void XGammaClient::write(std::uint32_t crtc, const ChannelRamps& ramp) {
    Reply<xcb_generic_error_t> error(xcb_request_check(
        connection_, xcb_randr_set_crtc_gamma_checked(connection_, crtc, static_cast<std::uint16_t>(ramp.size()),
                                                      ramp.red.data(), ramp.green.data(), ramp.blue.data())));
    if (error) throw std::runtime_error("SetCrtcGamma refused, X error " + std::to_string(error->error_code));
}

void XGammaClient::publishEdid(const std::string& output, const std::vector<std::uint8_t>& edid) {
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screen_ && it.rem > 0; ++i) xcb_screen_next(&it);
    if (it.rem == 0) throw std::runtime_error("no such X screen");
    Reply<xcb_randr_get_screen_resources_current_reply_t> resources(xcb_randr_get_screen_resources_current_reply(
        connection_, xcb_randr_get_screen_resources_current(connection_, it.data->root), nullptr));
    if (!resources) throw std::runtime_error("GetScreenResourcesCurrent failed");
    const auto* ids = xcb_randr_get_screen_resources_current_outputs(resources.get());
    xcb_randr_output_t found = XCB_NONE;
    for (int i = 0; i < xcb_randr_get_screen_resources_current_outputs_length(resources.get()); ++i) {
        Reply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
            connection_, xcb_randr_get_output_info(connection_, ids[i], XCB_CURRENT_TIME), nullptr));
        if (!info) continue;
        const std::string name(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                               static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get())));
        if (name == output) found = ids[i];
    }
    if (found == XCB_NONE) throw std::runtime_error("no output " + output);
    Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, 4, "EDID"), nullptr));
    if (!atom) throw std::runtime_error("cannot intern EDID");
    Reply<xcb_generic_error_t> error(xcb_request_check(
        connection_, xcb_randr_change_output_property_checked(connection_, found, atom->atom, XCB_ATOM_INTEGER, 8,
                                                              XCB_PROP_MODE_REPLACE, std::uint32_t(edid.size()),
                                                              edid.data())));
    if (error) throw std::runtime_error("the EDID property was refused, X error " + std::to_string(error->error_code));
}

ChannelRamps ScaledRamp(std::size_t size, std::uint32_t redFactor, std::uint32_t greenFactor,
                        std::uint32_t blueFactor) {
    auto channel = [size](std::uint32_t factor) {
        std::vector<std::uint16_t> v(size);
        const std::uint64_t last = size > 1 ? size - 1 : 1;
        for (std::size_t j = 0; j < size; ++j) {
            const std::uint64_t x = (j * 255 * std::uint64_t(factor) + last / 2) / last;
            v[j] = static_cast<std::uint16_t>(std::min<std::uint64_t>(x, 65535));
        }
        return v;
    };
    return {channel(redFactor), channel(greenFactor), channel(blueFactor)};
}

std::string DescribeDifference(const ChannelRamps& actual, const ChannelRamps& expected) {
    if (actual.size() != expected.size())
        return "size " + std::to_string(actual.size()) + " != " + std::to_string(expected.size());
    std::string out;
    int shown = 0;
    const std::pair<const char*, std::pair<const std::vector<std::uint16_t>*, const std::vector<std::uint16_t>*>>
        channels[] = {{"red", {&actual.red, &expected.red}},
                      {"green", {&actual.green, &expected.green}},
                      {"blue", {&actual.blue, &expected.blue}}};
    for (const auto& [name, pair] : channels) {
        for (std::size_t i = 0; i < pair.first->size() && shown < 6; ++i) {
            if ((*pair.first)[i] == (*pair.second)[i]) continue;
            out += std::string(name) + "[" + std::to_string(i) + "] " + std::to_string((*pair.first)[i]) +
                   " != " + std::to_string((*pair.second)[i]) + ", ";
            ++shown;
        }
    }
    return shown ? out + "..." : "equal";
}

}  // namespace duskvane::xtest
