#include "WaylandGammaBackend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <QtCore/QLoggingCategory>
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "wlr-gamma-control-unstable-v1-client-protocol.h"

Q_LOGGING_CATEGORY(lcWaylandGamma, "duskvane.gamma.wayland")

namespace duskvane {

namespace {

struct UniqueFd {
    int fd = -1;
    UniqueFd() = default;
    explicit UniqueFd(int f) : fd(f) {}
    UniqueFd(UniqueFd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd = std::exchange(other.fd, -1);
        }
        return *this;
    }
    ~UniqueFd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    explicit operator bool() const { return fd >= 0; }
};

struct DisconnectDisplay {
    void operator()(wl_display* d) const { wl_display_disconnect(d); }
};
struct DestroyRegistry {
    void operator()(wl_registry* r) const { wl_registry_destroy(r); }
};
struct DestroyManager {
    void operator()(zwlr_gamma_control_manager_v1* m) const { zwlr_gamma_control_manager_v1_destroy(m); }
};
struct DestroyControl {
    void operator()(zwlr_gamma_control_v1* c) const { zwlr_gamma_control_v1_destroy(c); }
};
struct ReleaseOutput {
    void operator()(wl_output* o) const {
        // wl_output.release tells the compositor; older versions can only forget the proxy.
        if (wl_output_get_version(o) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
            wl_output_release(o);
        else
            wl_output_destroy(o);
    }
};

// libwayland reports its own trouble (a connection that cannot be made, a protocol
// error) through one process-wide log function, printing to standard error by default.
// While we connect, its message becomes part of our reason instead of a second line;
// otherwise it goes to the log like our own warnings.
std::string* connectMessage = nullptr;

void LogFromLibwayland(const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '.')) line.pop_back();
    if (connectMessage)
        *connectMessage = line;
    else
        qCWarning(lcWaylandGamma, "libwayland: %s", line.c_str());
}

// Enough for the output's name (version 4); the rest of wl_output is not needed.
constexpr std::uint32_t kOutputVersion = 4;

bool WriteAll(int fd, const void* data, std::size_t length) {
    const auto* bytes = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// The three channels back to back, in a descriptor the compositor reads from offset 0.
// A sealed memfd cannot be changed under the compositor's feet; where the kernel has no
// memfd, an unlinked file in the runtime folder does the same job.
UniqueFd RampFile(const ChannelRamps& ramp, std::string* why) {
    UniqueFd fd(memfd_create("duskvane-gamma", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    const bool sealable = static_cast<bool>(fd);
    if (!fd) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::string path = std::string(runtime && *runtime ? runtime : "/tmp") + "/duskvane-gamma-XXXXXX";
        fd = UniqueFd(mkostemp(path.data(), O_CLOEXEC));
        if (!fd) {
            *why = std::string("no memory file or temporary file for the ramp: ") + std::strerror(errno);
            return {};
        }
        ::unlink(path.c_str());
    }
    std::vector<std::uint16_t> table;
    table.reserve(3 * ramp.size());
    table.insert(table.end(), ramp.red.begin(), ramp.red.end());
    table.insert(table.end(), ramp.green.begin(), ramp.green.end());
    table.insert(table.end(), ramp.blue.begin(), ramp.blue.end());
    if (!WriteAll(fd.fd, table.data(), table.size() * sizeof(std::uint16_t))) {
        *why = std::string("cannot write the ramp file: ") + std::strerror(errno);
        return {};
    }
    if (sealable) fcntl(fd.fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    ::lseek(fd.fd, 0, SEEK_SET);
    return fd;
}

}  // namespace

struct WaylandGammaBackend::Impl {
    struct Output {
        Impl* impl = nullptr;
        std::uint32_t globalName = 0;
        std::unique_ptr<wl_output, ReleaseOutput> proxy;
        std::unique_ptr<zwlr_gamma_control_v1, DestroyControl> control;
        std::string name, makeModel;
        std::string make, model, description;  // as the compositor tells them
        std::size_t size = 0;       // entries per channel of the current or last control
        bool awaitingSize = false;  // a control was asked for, the compositor has not answered
        bool refused = false;       // left alone from now on
        bool refusalToReport = false;
        bool removed = false;  // the compositor withdrew the output; dropped at the next news

        std::string label() const {
            if (!name.empty()) return name;
            if (!makeModel.empty()) return makeModel + " (wl_output " + std::to_string(globalName) + ")";
            return "wl_output " + std::to_string(globalName);
        }
    };

    // Declared first, so it is disconnected after every proxy on it is gone.
    std::unique_ptr<wl_display, DisconnectDisplay> display;
    std::unique_ptr<wl_registry, DestroyRegistry> registry;
    std::unique_ptr<zwlr_gamma_control_manager_v1, DestroyManager> manager;
    std::uint32_t managerName = 0;
    // Stable addresses: the proxies' listeners point at their Output.
    std::vector<std::unique_ptr<Output>> outputs;
    // Outputs announced but not yet bound: the list only changes in processNotifications(),
    // so output numbers stay put while the device walks them.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> announced;  // registry name, version
    UniqueFd epoll, wake;
    bool changed = false;
    bool lost = false;

    ~Impl() {
        outputs.clear();
        manager.reset();
        registry.reset();
        if (display) wl_display_flush(display.get());
    }

    // Makes the notification descriptor readable, so news that arrived during a write's
    // round trip is acted on by the event loop.
    void noteChange() {
        changed = true;
        if (wake) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto n = ::write(wake.fd, &one, sizeof one);
        }
    }

    int roundtrip() {
        const int r = wl_display_roundtrip(display.get());
        if (r < 0) noteLoss();
        return r;
    }

    void noteLoss() {
        if (lost) return;
        lost = true;
        qCWarning(lcWaylandGamma, "lost the connection to the Wayland compositor (%s); it restores its outputs itself",
                  std::strerror(wl_display_get_error(display.get())));
        // A hung-up socket stays readable for ever: stop watching it.
        if (epoll) epoll_ctl(epoll.fd, EPOLL_CTL_DEL, wl_display_get_fd(display.get()), nullptr);
        for (auto& output : outputs) output->removed = true;
        announced.clear();
        noteChange();
    }

    void requestControl(Output& output) {
        output.control.reset(zwlr_gamma_control_manager_v1_get_gamma_control(manager.get(), output.proxy.get()));
        output.awaitingSize = true;
        zwlr_gamma_control_v1_add_listener(output.control.get(), &kControlListener, &output);
    }

    // Binds what was announced, drops what was withdrawn, reports refusals.
    void applyNews() {
        const auto before = outputs.size();
        std::erase_if(outputs, [](const std::unique_ptr<Output>& o) { return o->removed; });
        if (outputs.size() != before) changed = true;
        if (!lost) {
            for (const auto& [globalName, version] : announced) {
                auto output = std::make_unique<Output>();
                output->impl = this;
                output->globalName = globalName;
                output->proxy.reset(static_cast<wl_output*>(wl_registry_bind(
                    registry.get(), globalName, &wl_output_interface, std::min(version, kOutputVersion))));
                wl_output_add_listener(output->proxy.get(), &kOutputListener, output.get());
                if (manager) requestControl(*output);
                outputs.push_back(std::move(output));
                changed = true;
            }
        }
        announced.clear();
        std::sort(outputs.begin(), outputs.end(),
                  [](const auto& a, const auto& b) { return a->globalName < b->globalName; });
        for (auto& output : outputs)
            if (output->refusalToReport) {
                output->refusalToReport = false;
                qCWarning(lcWaylandGamma,
                          "the compositor refused gamma control of output %s (it has no gamma ramp, or another "
                          "program controls it); leaving that output alone",
                          output->label().c_str());
            }
    }

    Output* find(std::uint32_t globalName) {
        for (auto& output : outputs)
            if (output->globalName == globalName) return output.get();
        return nullptr;
    }

    static void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                         std::uint32_t version) {
        auto* self = static_cast<Impl*>(data);
        if (std::strcmp(interface, wl_output_interface.name) == 0) {
            self->announced.emplace_back(name, version);
            self->noteChange();
        } else if (std::strcmp(interface, zwlr_gamma_control_manager_v1_interface.name) == 0 && !self->manager) {
            self->manager.reset(static_cast<zwlr_gamma_control_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_gamma_control_manager_v1_interface, 1)));
            self->managerName = name;
        }
    }

    static void onGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
        auto* self = static_cast<Impl*>(data);
        std::erase_if(self->announced, [name](const auto& a) { return a.first == name; });
        if (Output* output = self->find(name)) {
            output->removed = true;
            // A control on a vanished output can only fail; no refusal worth a warning.
            output->refusalToReport = false;
            self->noteChange();
        }
    }

    static void onGammaSize(void* data, zwlr_gamma_control_v1*, std::uint32_t size) {
        auto* output = static_cast<Output*>(data);
        output->awaitingSize = false;
        if (size == 0) return onFailed(data, nullptr);
        if (output->size != size) output->impl->noteChange();
        output->size = size;
    }

    static void onFailed(void* data, zwlr_gamma_control_v1*) {
        auto* output = static_cast<Output*>(data);
        output->awaitingSize = false;
        // The control is inert now; destroying its proxy from its own event is allowed.
        output->control.reset();
        output->refused = true;
        output->size = 0;
        if (!output->removed) output->refusalToReport = true;
        output->impl->noteChange();
    }

    static void onGeometry(void* data, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                           std::int32_t, const char* make, const char* model, std::int32_t) {
        auto* output = static_cast<Output*>(data);
        output->make = make ? make : "";
        output->model = model ? model : "";
        output->makeModel = output->make + " " + output->model;
    }
    static void onName(void* data, wl_output*, const char* name) {
        static_cast<Output*>(data)->name = name ? name : "";
    }
    static void onMode(void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {}
    static void onDone(void*, wl_output*) {}
    static void onScale(void*, wl_output*, std::int32_t) {}
    static void onDescription(void* data, wl_output*, const char* description) {
        static_cast<Output*>(data)->description = description ? description : "";
    }

    static constexpr wl_registry_listener kRegistryListener{&onGlobal, &onGlobalRemove};
    static constexpr zwlr_gamma_control_v1_listener kControlListener{&onGammaSize, &onFailed};
    static constexpr wl_output_listener kOutputListener{&onGeometry, &onMode,  &onDone,
                                                        &onScale,    &onName, &onDescription};
};

std::unique_ptr<WaylandGammaBackend> WaylandGammaBackend::open(const char* display, std::string* whyNot,
                                                               bool* compositorAnswered) {
    auto fail = [whyNot](std::string reason) -> std::unique_ptr<WaylandGammaBackend> {
        if (whyNot) *whyNot = std::move(reason);
        return nullptr;
    };
    if (compositorAnswered) *compositorAnswered = false;

    auto impl = std::make_unique<Impl>();
    wl_log_set_handler_client(&LogFromLibwayland);
    std::string libwaylandSaid;
    connectMessage = &libwaylandSaid;
    impl->display.reset(wl_display_connect(display));
    connectMessage = nullptr;
    if (!impl->display) {
        const char* name = display ? display : std::getenv("WAYLAND_DISPLAY");
        if (!name || !*name) return fail("WAYLAND_DISPLAY is not set, so there is no compositor to ask");
        return fail("no Wayland compositor answers on " + std::string(name) +
                    (libwaylandSaid.empty() ? "" : " (" + libwaylandSaid + ")"));
    }
    if (compositorAnswered) *compositorAnswered = true;
    impl->registry.reset(wl_display_get_registry(impl->display.get()));
    wl_registry_add_listener(impl->registry.get(), &Impl::kRegistryListener, impl.get());
    if (impl->roundtrip() < 0) return fail("the Wayland compositor closed the connection");
    if (!impl->manager)
        return fail("the Wayland compositor offers no gamma control to programs (wlroots-based ones such as sway "
                    "do; GNOME and KDE do not)");
    impl->applyNews();
    // Names and the answers to the controls come in one batch: bind before ask.
    if (impl->roundtrip() < 0) return fail("the Wayland compositor closed the connection");
    impl->applyNews();
    impl->changed = false;

    impl->epoll = UniqueFd(epoll_create1(EPOLL_CLOEXEC));
    impl->wake = UniqueFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!impl->epoll || !impl->wake) return fail(std::string("cannot watch the compositor: ") + std::strerror(errno));
    for (const int fd : {wl_display_get_fd(impl->display.get()), impl->wake.fd}) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        if (epoll_ctl(impl->epoll.fd, EPOLL_CTL_ADD, fd, &event) != 0)
            return fail(std::string("cannot watch the compositor: ") + std::strerror(errno));
    }
    return std::unique_ptr<WaylandGammaBackend>(new WaylandGammaBackend(std::move(impl)));
}

WaylandGammaBackend::WaylandGammaBackend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WaylandGammaBackend::~WaylandGammaBackend() = default;

int WaylandGammaBackend::outputCount() const { return static_cast<int>(impl_->outputs.size()); }

std::string WaylandGammaBackend::outputName(int output) const { return impl_->outputs.at(output)->label(); }

std::size_t WaylandGammaBackend::rampSize(int output) const {
    const auto& o = *impl_->outputs.at(output);
    return o.refused || o.removed ? 0 : o.size;
}

std::uint64_t WaylandGammaBackend::outputKey(int output) const { return impl_->outputs.at(output)->globalName; }

std::string SerialFromDescription(const std::string& description, const std::string& make, const std::string& model,
                                  const std::string& name) {
    // wlroots describes a monitor as "<make> <model>[ <serial>] (<name>[ via <kind>])".
    const std::string prefix = make + " " + model;
    if (make.empty() || model.empty() || description.rfind(prefix, 0) != 0) return {};
    const std::string rest = description.substr(prefix.size());
    const std::size_t named = name.empty() ? std::string::npos : rest.rfind(" (" + name);
    if (named == std::string::npos || rest.back() != ')' || named == 0 || rest[0] != ' ') return {};
    return rest.substr(1, named - 1);
}

std::vector<MonitorIdentity> WaylandGammaBackend::outputMonitors(int output) const {
    const auto& o = *impl_->outputs.at(output);
    MonitorIdentity monitor;
    monitor.connector = o.name;
    monitor.make = o.make;
    monitor.model = o.model;
    monitor.serial = SerialFromDescription(o.description, o.make, o.model, o.name);
    return {monitor};
}

int WaylandGammaBackend::notificationFd() const { return impl_->epoll.fd; }

bool WaylandGammaBackend::writeRamp(int output, const ChannelRamps& ramp) {
    Impl& impl = *impl_;
    auto& o = *impl.outputs.at(output);
    if (impl.lost || o.refused || o.removed || !impl.manager) return false;
    if (!o.control) impl.requestControl(o);
    if (o.awaitingSize && impl.roundtrip() < 0) return false;
    if (!o.control || o.size != ramp.size() || ramp.green.size() != o.size || ramp.blue.size() != o.size)
        return false;
    std::string why;
    const UniqueFd file = RampFile(ramp, &why);
    if (!file) {
        qCWarning(lcWaylandGamma, "output %s: %s", o.label().c_str(), why.c_str());
        return false;
    }
    // libwayland sends a duplicate of the descriptor; ours closes when `file` goes.
    zwlr_gamma_control_v1_set_gamma(o.control.get(), file.fd);
    // The round trip shows a refusal at once, and paces a fade to what the compositor takes.
    if (impl.roundtrip() < 0) return false;
    return !o.refused && o.control != nullptr;
}

bool WaylandGammaBackend::releaseOutput(int output) {
    Impl& impl = *impl_;
    auto& o = *impl.outputs.at(output);
    if (!o.control || impl.lost) return true;
    o.control.reset();
    o.awaitingSize = false;
    impl.roundtrip();
    return true;
}

bool WaylandGammaBackend::processNotifications() {
    Impl& impl = *impl_;
    wl_display* d = impl.display.get();
    if (!impl.lost) {
        // Read what the socket holds without waiting for more.
        while (wl_display_prepare_read(d) != 0) wl_display_dispatch_pending(d);
        wl_display_flush(d);
        pollfd socket{wl_display_get_fd(d), POLLIN, 0};
        if (poll(&socket, 1, 0) > 0)
            wl_display_read_events(d);
        else
            wl_display_cancel_read(d);
        wl_display_dispatch_pending(d);
        if (wl_display_get_error(d) != 0) impl.noteLoss();
    }
    impl.applyNews();
    if (!impl.lost) wl_display_flush(d);
    std::uint64_t count = 0;
    [[maybe_unused]] const auto n = ::read(impl.wake.fd, &count, sizeof count);
    return std::exchange(impl.changed, false);
}

}  // namespace duskvane
