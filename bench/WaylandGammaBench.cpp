// One level change through the Wayland gamma backend beside the least a client can do:
// one set_gamma and a round trip, on the test compositor of the suite, in the same run.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstring>
#include <stdexcept>

#include "engine/gamma/GammaDevice.h"
#include "engine/gamma/WaylandGammaBackend.h"
#include "tests/wayland/TestCompositor.h"
#include "wlr-gamma-control-unstable-v1-client-protocol.h"

namespace duskvane {
namespace {

std::unique_ptr<wltest::TestCompositor> StartCompositor(int outputs) {
    std::vector<wltest::OutputSetup> setups = {{"OUT-A", 256}, {"OUT-B", 1024}};
    setups.resize(static_cast<std::size_t>(outputs));
    std::string error;
    auto compositor = wltest::TestCompositor::Start(setups, true, &error);
    if (!compositor) throw std::runtime_error(error);
    return compositor;
}

// The program's path: build the level's ramp, resample it per output, one sealed memfd
// and one round trip per output.
void BM_WaylandLevelChange(benchmark::State& state) {
    const auto compositor = StartCompositor(static_cast<int>(state.range(0)));
    std::string why;
    auto backend = WaylandGammaBackend::open(compositor->socketPath().c_str(), &why);
    if (!backend) return state.SkipWithError(why.c_str());
    GammaDevice device(std::move(backend));
    device.saveStartupRamps();
    std::uint16_t level = 0;
    for (auto _ : state) {
        if (!device.setRamp(BuildLevelRamp(level))) return state.SkipWithError("a ramp was refused");
        level = static_cast<std::uint16_t>((level + 1) % 150);
    }
    state.counters["outputs"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_WaylandLevelChange)->Arg(1)->Arg(2)->UseRealTime();

// The floor: a bare client with its control and a prepared 256-entry ramp file, sending
// set_gamma with that descriptor and waiting for the compositor's answer.
struct BareClient {
    wl_display* display = nullptr;
    wl_output* output = nullptr;
    zwlr_gamma_control_manager_v1* manager = nullptr;
    zwlr_gamma_control_v1* control = nullptr;
    int fd = -1;

    explicit BareClient(const std::string& socket) {
        display = wl_display_connect(socket.c_str());
        if (!display) throw std::runtime_error("no compositor");
        wl_registry* registry = wl_display_get_registry(display);
        static const wl_registry_listener listener = {
            [](void* data, wl_registry* r, std::uint32_t name, const char* interface, std::uint32_t) {
                auto* self = static_cast<BareClient*>(data);
                if (std::strcmp(interface, wl_output_interface.name) == 0 && !self->output)
                    self->output = static_cast<wl_output*>(wl_registry_bind(r, name, &wl_output_interface, 1));
                if (std::strcmp(interface, zwlr_gamma_control_manager_v1_interface.name) == 0)
                    self->manager = static_cast<zwlr_gamma_control_manager_v1*>(
                        wl_registry_bind(r, name, &zwlr_gamma_control_manager_v1_interface, 1));
            },
            [](void*, wl_registry*, std::uint32_t) {}};
        wl_registry_add_listener(registry, &listener, this);
        wl_display_roundtrip(display);
        wl_registry_destroy(registry);
        control = zwlr_gamma_control_manager_v1_get_gamma_control(manager, output);
        wl_display_roundtrip(display);

        const ChannelRamps ramp = ResampleToSize(BuildLevelRamp(64), 256);
        fd = memfd_create("bench-gamma", MFD_CLOEXEC);
        for (const auto* channel : {&ramp.red, &ramp.green, &ramp.blue})
            if (::write(fd, channel->data(), channel->size() * 2) != static_cast<ssize_t>(channel->size() * 2))
                throw std::runtime_error("write");
    }
    ~BareClient() {
        ::close(fd);
        zwlr_gamma_control_v1_destroy(control);
        zwlr_gamma_control_manager_v1_destroy(manager);
        wl_output_destroy(output);
        wl_display_disconnect(display);
    }
};

void BM_BareSetGammaRoundTrip(benchmark::State& state) {
    const auto compositor = StartCompositor(1);
    BareClient client(compositor->socketPath());
    for (auto _ : state) {
        zwlr_gamma_control_v1_set_gamma(client.control, client.fd);
        if (wl_display_roundtrip(client.display) < 0) return state.SkipWithError("connection lost");
    }
}
BENCHMARK(BM_BareSetGammaRoundTrip)->UseRealTime();

}  // namespace
}  // namespace duskvane

BENCHMARK_MAIN();
