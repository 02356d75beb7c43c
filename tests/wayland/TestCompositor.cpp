#include "TestCompositor.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-server.h>

#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "TempDir.h"
#include "wlr-gamma-control-unstable-v1-server-protocol.h"

namespace duskvane::wltest {

namespace {

struct Output;

// One gamma control object; `output` is null once it is inert (failed, or the output went).
struct Control {
    std::mutex* mutex = nullptr;
    wl_resource* resource = nullptr;
    Output* output = nullptr;
};

struct Output {
    OutputState state;
    OutputSetup setup;
    bool refuse = false;
    wl_global* global = nullptr;
    Control* controller = nullptr;
};

}  // namespace

struct TestCompositor::Impl {
    duskvane::testing::TempDir dir;
    std::string socketName = "wayland-duskvane-test";
    wl_display* display = nullptr;
    wl_event_loop* loop = nullptr;
    wl_global* manager = nullptr;
    int commandFd = -1;
    wl_event_source* commandSource = nullptr;
    std::thread thread;
    bool running = true;  // the compositor's thread only

    mutable std::mutex mutex;  // guards everything below and every Output's state
    std::vector<std::unique_ptr<Output>> outputs;  // removed ones stay: clients may still name them
    std::deque<std::packaged_task<void()>> commands;
    int clients = 0;
    struct ClientCreatedHook {
        wl_listener listener{};  // first, so the callback finds the hook
        Impl* impl = nullptr;
    } clientCreated;

    ~Impl() {
        if (thread.joinable()) {
            run([this] { running = false; });
            thread.join();
        }
        if (commandSource) wl_event_source_remove(commandSource);
        if (display) {
            wl_display_destroy_clients(display);
            wl_display_destroy(display);
        }
        if (commandFd >= 0) ::close(commandFd);
    }

    // Runs `fn` on the compositor's thread and waits for it.
    void run(std::function<void()> fn) {
        std::packaged_task<void()> task(std::move(fn));
        auto done = task.get_future();
        {
            std::lock_guard lock(mutex);
            commands.push_back(std::move(task));
        }
        const std::uint64_t one = 1;
        if (::write(commandFd, &one, sizeof one) != sizeof one) throw std::runtime_error("compositor command lost");
        done.get();
    }

    static int onCommand(int fd, std::uint32_t, void* data) {
        auto* self = static_cast<Impl*>(data);
        std::uint64_t count;
        [[maybe_unused]] const auto n = ::read(fd, &count, sizeof count);
        for (;;) {
            std::packaged_task<void()> task;
            {
                std::lock_guard lock(self->mutex);
                if (self->commands.empty()) break;
                task = std::move(self->commands.front());
                self->commands.pop_front();
            }
            task();
        }
        wl_display_flush_clients(self->display);
        return 0;
    }

    Output* find(const std::string& name) {
        for (auto& o : outputs)
            if (o->state.name == name && o->state.present) return o.get();
        return nullptr;
    }

    // Called with the mutex held.
    void addOutputLocked(const OutputSetup& setup) {
        auto output = std::make_unique<Output>();
        output->state.name = setup.name;
        output->state.gammaSize = setup.gammaSize;
        output->state.present = true;
        output->setup = setup;
        output->refuse = setup.refuse;
        output->global = wl_global_create(display, &wl_output_interface, 4, output.get(), &bindOutput);
        outputs.push_back(std::move(output));
    }

    static void bindOutput(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
        auto* output = static_cast<Output*>(data);
        wl_resource* resource = wl_resource_create(client, &wl_output_interface, static_cast<int>(version), id);
        static const struct wl_output_interface kImpl = {[](wl_client*, wl_resource* r) { wl_resource_destroy(r); }};
        wl_resource_set_implementation(resource, &kImpl, output, nullptr);
        const OutputSetup& setup = output->setup;
        wl_output_send_geometry(resource, 0, 0, 300, 200, WL_OUTPUT_SUBPIXEL_UNKNOWN, setup.make.c_str(),
                                setup.model.c_str(), WL_OUTPUT_TRANSFORM_NORMAL);
        wl_output_send_mode(resource, WL_OUTPUT_MODE_CURRENT, 1024, 768, 60000);
        if (version >= 2) wl_output_send_scale(resource, 1);
        if (version >= 4) {
            wl_output_send_name(resource, output->state.name.c_str());
            const std::string description = setup.serial.empty() ? std::string("test compositor output")
                                                                 : setup.make + " " + setup.model + " " + setup.serial +
                                                                       " (" + setup.name + ")";
            wl_output_send_description(resource, description.c_str());
        }
        if (version >= 2) wl_output_send_done(resource);
    }

    static void bindManager(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
        wl_resource* resource =
            wl_resource_create(client, &zwlr_gamma_control_manager_v1_interface, static_cast<int>(version), id);
        static const struct zwlr_gamma_control_manager_v1_interface kImpl = {
            &getGammaControl, [](wl_client*, wl_resource* r) { wl_resource_destroy(r); }};
        wl_resource_set_implementation(resource, &kImpl, data, nullptr);
    }

    // Detaches a control from its output and gives the output its own ramp back.
    static void release(Control& control) {
        Output* output = control.output;
        if (!output) return;
        control.output = nullptr;
        if (output->controller != &control) return;
        output->controller = nullptr;
        output->state.controlled = false;
        output->state.shown.reset();
        ++output->state.restores;
    }

    static void getGammaControl(wl_client* client, wl_resource* managerResource, std::uint32_t id,
                                wl_resource* outputResource) {
        auto* self = static_cast<Impl*>(wl_resource_get_user_data(managerResource));
        wl_resource* resource = wl_resource_create(client, &zwlr_gamma_control_v1_interface,
                                                   wl_resource_get_version(managerResource), id);
        auto* control = new Control{&self->mutex, resource, nullptr};  // owned by the resource, freed with it
        static const struct zwlr_gamma_control_v1_interface kImpl = {
            &setGamma, [](wl_client*, wl_resource* r) { wl_resource_destroy(r); }};
        // Runs for a destroy request and for a client that disconnects or crashes alike.
        wl_resource_set_implementation(resource, &kImpl, control, [](wl_resource* r) {
            auto* c = static_cast<Control*>(wl_resource_get_user_data(r));
            {
                std::lock_guard lock(*c->mutex);
                release(*c);
            }
            delete c;
        });
        std::lock_guard lock(self->mutex);
        auto* output = static_cast<Output*>(wl_resource_get_user_data(outputResource));
        if (!output || !output->state.present || output->refuse || output->state.gammaSize == 0 ||
            output->controller) {
            if (output) ++output->state.controlsFailed;
            zwlr_gamma_control_v1_send_failed(resource);
            return;
        }
        control->output = output;
        output->controller = control;
        output->state.controlled = true;
        ++output->state.controlsGranted;
        zwlr_gamma_control_v1_send_gamma_size(resource, output->state.gammaSize);
    }

    static void setGamma(wl_client*, wl_resource* resource, std::int32_t fd) {
        auto* control = static_cast<Control*>(wl_resource_get_user_data(resource));
        std::lock_guard lock(*control->mutex);
        Output* output = control->output;
        if (!output) {
            ::close(fd);
            return;
        }
        const std::size_t size = output->state.gammaSize;
        std::vector<std::uint16_t> table(3 * size + 1);
        const std::size_t expected = 3 * size * sizeof(std::uint16_t);
        const ssize_t n = ::pread(fd, table.data(), expected + sizeof(std::uint16_t), 0);
        int seals = fcntl(fd, F_GET_SEALS);
        struct stat st {};
        const bool unnamed = fstat(fd, &st) == 0 && st.st_nlink == 0;
        ::close(fd);
        if (n < 0 || static_cast<std::size_t>(n) != expected) {
            wl_resource_post_error(resource, ZWLR_GAMMA_CONTROL_V1_ERROR_INVALID_GAMMA,
                                   "the gamma tables do not have %zu entries per channel", size);
            return;
        }
        const bool sealed = seals >= 0 && (seals & F_SEAL_WRITE) && (seals & F_SEAL_SHRINK);
        ChannelRamps ramp;
        ramp.red.assign(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(size));
        ramp.green.assign(table.begin() + static_cast<std::ptrdiff_t>(size),
                          table.begin() + static_cast<std::ptrdiff_t>(2 * size));
        ramp.blue.assign(table.begin() + static_cast<std::ptrdiff_t>(2 * size),
                         table.begin() + static_cast<std::ptrdiff_t>(3 * size));
        output->state.everyFdSafe = output->state.everyFdSafe && (sealed || unnamed);
        output->state.received.push_back(ramp);
        output->state.shown = std::move(ramp);
    }
};

namespace {

// Counts connected clients; the listener is first, so the callback can find its watch.
struct ClientWatch {
    wl_listener destroyed{};
    TestCompositor::Impl* impl = nullptr;
};

}  // namespace

void OnClientDestroyed(wl_listener* listener, void*) {
    auto* watch = reinterpret_cast<ClientWatch*>(listener);
    {
        std::lock_guard lock(watch->impl->mutex);
        --watch->impl->clients;
    }
    delete watch;
}

void OnClientCreated(wl_listener* listener, void* data) {
    auto* impl = reinterpret_cast<TestCompositor::Impl::ClientCreatedHook*>(listener)->impl;
    auto* watch = new ClientWatch;  // freed when its client goes
    watch->impl = impl;
    watch->destroyed.notify = &OnClientDestroyed;
    wl_client_add_destroy_listener(static_cast<wl_client*>(data), &watch->destroyed);
    std::lock_guard lock(impl->mutex);
    ++impl->clients;
}

std::unique_ptr<TestCompositor> TestCompositor::Start(std::vector<OutputSetup> outputs, bool offerGammaControl,
                                                      std::string* error) {
    auto impl = std::make_unique<Impl>();
    auto fail = [error](std::string why) -> std::unique_ptr<TestCompositor> {
        if (error) *error = "test compositor: " + why + ": " + std::strerror(errno);
        return nullptr;
    };
    impl->display = wl_display_create();
    if (!impl->display) return fail("wl_display_create");
    impl->loop = wl_display_get_event_loop(impl->display);

    // Our own listening socket, so nothing depends on the test's XDG_RUNTIME_DIR.
    const std::string path = (impl->dir.path() / impl->socketName).string();
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return fail("socket");
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        ::close(sock);
        errno = ENAMETOOLONG;
        return fail("socket path " + path);
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(sock, 16) != 0) {
        ::close(sock);
        return fail("bind " + path);
    }
    if (wl_display_add_socket_fd(impl->display, sock) != 0) {
        ::close(sock);
        return fail("wl_display_add_socket_fd");
    }
    // The folder is private to the test; a program run as another user must reach it.
    std::filesystem::permissions(impl->dir.path(), std::filesystem::perms::owner_all |
                                                       std::filesystem::perms::group_read |
                                                       std::filesystem::perms::group_exec |
                                                       std::filesystem::perms::others_read |
                                                       std::filesystem::perms::others_exec);
    ::chmod(path.c_str(), 0777);

    impl->clientCreated.listener.notify = &OnClientCreated;
    impl->clientCreated.impl = impl.get();
    wl_display_add_client_created_listener(impl->display, &impl->clientCreated.listener);
    for (const auto& setup : outputs) impl->addOutputLocked(setup);
    if (offerGammaControl)
        impl->manager = wl_global_create(impl->display, &zwlr_gamma_control_manager_v1_interface, 1, impl.get(),
                                         &Impl::bindManager);

    impl->commandFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl->commandFd < 0) return fail("eventfd");
    impl->commandSource =
        wl_event_loop_add_fd(impl->loop, impl->commandFd, WL_EVENT_READABLE, &Impl::onCommand, impl.get());
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] {
        while (raw->running) {
            wl_event_loop_dispatch(raw->loop, -1);
            wl_display_flush_clients(raw->display);
        }
    });
    return std::unique_ptr<TestCompositor>(new TestCompositor(std::move(impl)));
}

TestCompositor::TestCompositor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TestCompositor::~TestCompositor() = default;

std::string TestCompositor::socketPath() const { return (impl_->dir.path() / impl_->socketName).string(); }
std::filesystem::path TestCompositor::runtimeDir() const { return impl_->dir.path(); }
std::string TestCompositor::socketName() const { return impl_->socketName; }

OutputState TestCompositor::output(const std::string& name) const {
    std::lock_guard lock(impl_->mutex);
    // The latest output of that name: one removed and added again is the new one.
    for (auto it = impl_->outputs.rbegin(); it != impl_->outputs.rend(); ++it)
        if ((*it)->state.name == name) return (*it)->state;
    throw std::runtime_error("the test compositor has no output " + name);
}

int TestCompositor::clients() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->clients;
}

void TestCompositor::addOutput(const OutputSetup& setup) {
    impl_->run([this, setup] {
        std::lock_guard lock(impl_->mutex);
        impl_->addOutputLocked(setup);
    });
}

void TestCompositor::removeOutput(const std::string& name) {
    impl_->run([this, name] {
        std::lock_guard lock(impl_->mutex);
        Output* output = impl_->find(name);
        if (!output) throw std::runtime_error("the test compositor has no output " + name);
        // As a compositor does when a monitor is unplugged: the control fails, the
        // global is withdrawn (kept until shutdown, so a late bind does not race).
        if (Control* control = output->controller) {
            zwlr_gamma_control_v1_send_failed(control->resource);
            Impl::release(*control);
        }
        output->state.present = false;
        wl_global_remove(output->global);
    });
}

void TestCompositor::setRefusing(const std::string& name, bool refuse) {
    impl_->run([this, name, refuse] {
        std::lock_guard lock(impl_->mutex);
        Output* output = impl_->find(name);
        if (!output) throw std::runtime_error("the test compositor has no output " + name);
        output->refuse = refuse;
    });
}

bool WaitUntil(const std::function<bool()>& probe, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (probe()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace duskvane::wltest
