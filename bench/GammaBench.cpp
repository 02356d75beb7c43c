// Ramp building, and ApplyLevel against a real X server next to the bare X requests it
// has to make, in the same run on the same server, so the two figures compare directly.

#include <benchmark/benchmark.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/gamma/GammaRamp.h"
#include "engine/gamma/GammaDevice.h"
#include "engine/gamma/RandrGammaBackend.h"
#include "tests/display/XServerHarness.h"

#ifdef DUSKVANE_BENCH_ENGINE
#include "FakeControls.h"
#include "VirtualTime.h"
#include "engine/BrightnessEngine.h"
#endif

namespace duskvane {
namespace {

void BM_BuildLevelRamp(benchmark::State& state) {
    std::uint16_t level = 0;
    for (auto _ : state) {
        GammaRamp ramp = BuildLevelRamp(level);
        benchmark::DoNotOptimize(ramp);
        level = level == 150 ? 0 : level + 1;
    }
}
BENCHMARK(BM_BuildLevelRamp);

// One Xvfb for the whole run, started on first use and stopped at exit.
xtest::XServer& Server() {
    static std::unique_ptr<xtest::XServer> server = [] {
        std::string error;
        auto s = xtest::XServer::StartXvfb(&error);
        if (!s) throw std::runtime_error("cannot start Xvfb: " + error);
        return s;
    }();
    return *server;
}

// What ApplyLevel has to do at the least: one checked SetCrtcGamma per CRTC, each
// waiting for the server's answer, with ramps that are ready before the clock starts.
void BM_BareSetCrtcGamma(benchmark::State& state) {
    xtest::XGammaClient client(Server().display());
    const auto crtcs = client.gammaCrtcs();
    std::vector<ChannelRamps> ramps[2];
    for (const auto& crtc : crtcs) {
        ramps[0].push_back(ResampleToSize(BuildLevelRamp(64), crtc.gammaSize));
        ramps[1].push_back(ResampleToSize(BuildLevelRamp(65), crtc.gammaSize));
    }
    xcb_connection_t* c = client.connection();
    int which = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < crtcs.size(); ++i) {
            const auto& r = ramps[which][i];
            xcb_generic_error_t* error = xcb_request_check(
                c, xcb_randr_set_crtc_gamma_checked(c, crtcs[i].id, static_cast<std::uint16_t>(r.size()),
                                                    r.red.data(), r.green.data(), r.blue.data()));
            if (error) {
                std::free(error);
                state.SkipWithError("SetCrtcGamma refused");
                return;
            }
        }
        which ^= 1;
    }
    state.counters["crtcs"] = static_cast<double>(crtcs.size());
}
BENCHMARK(BM_BareSetCrtcGamma)->UseRealTime();

// The program's path without its window: build the ramp, resample it per CRTC, write
// each CRTC through the RandR backend.
void BM_GammaDeviceApplyLevel(benchmark::State& state) {
    std::string why;
    auto backend = RandrGammaBackend::open(Server().display().c_str(), &why);
    if (!backend) {
        state.SkipWithError(why.c_str());
        return;
    }
    const auto outputs = backend->outputCount();
    GammaDevice device(std::move(backend));
    std::uint16_t level = 64;
    for (auto _ : state) {
        if (!device.setRamp(BuildLevelRamp(level))) {
            state.SkipWithError("a CRTC refused the ramp");
            return;
        }
        level ^= 1;  // 64, 65, 64, ...
    }
    state.counters["crtcs"] = outputs;
}
BENCHMARK(BM_GammaDeviceApplyLevel)->UseRealTime();

// One level change on Xorg's dummy driver: sixteen CRTCs, one monitor lit. "EveryCrtc"
// writes all sixteen as the program did before it knew which CRTCs drive something;
// "LitOnly" is the program's path now. Same server, same run.
xtest::XServer& XorgDummy() {
    static std::unique_ptr<xtest::XServer> server = [] {
        std::string error;
        auto s = xtest::XServer::StartXorgDummy(&error);
        if (!s) std::fprintf(stderr, "cannot start Xorg with the dummy driver: %s\n", error.c_str());
        return s;
    }();
    if (!server) throw std::runtime_error("no Xorg dummy server");
    return *server;
}

// The RandR backend with every CRTC taken for lit: the write-everything behaviour.
class EveryCrtcLit final : public GammaBackend {
public:
    explicit EveryCrtcLit(std::unique_ptr<GammaBackend> inner) : inner_(std::move(inner)) {}
    std::string name() const override { return inner_->name(); }
    int outputCount() const override { return inner_->outputCount(); }
    std::string outputName(int o) const override { return inner_->outputName(o); }
    std::size_t rampSize(int o) const override { return inner_->rampSize(o); }
    bool readRamp(int o, ChannelRamps& out) override { return inner_->readRamp(o, out); }
    bool writeRamp(int o, const ChannelRamps& r) override { return inner_->writeRamp(o, r); }
    std::uint64_t outputKey(int o) const override { return inner_->outputKey(o); }
    int notificationFd() const override { return inner_->notificationFd(); }
    bool processNotifications() override { return inner_->processNotifications(); }
    bool outputLit(int) const override { return true; }

private:
    std::unique_ptr<GammaBackend> inner_;
};

void BM_LevelChangeOn16Crtcs(benchmark::State& state, bool everyCrtc) {
    std::string why;
    std::unique_ptr<GammaBackend> backend;
    try {
        backend = RandrGammaBackend::open(XorgDummy().display().c_str(), &why);
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (!backend) {
        state.SkipWithError(why.c_str());
        return;
    }
    int lit = 0;
    for (int i = 0; i < backend->outputCount(); ++i) lit += backend->outputLit(i) ? 1 : 0;
    const int crtcs = backend->outputCount();
    if (everyCrtc) backend = std::make_unique<EveryCrtcLit>(std::move(backend));
    GammaDevice device(std::move(backend));
    device.saveStartupRamps();
    std::uint16_t level = 64;
    for (auto _ : state) {
        if (!device.setRamp(BuildLevelRamp(level))) {
            state.SkipWithError("a CRTC refused the ramp");
            return;
        }
        level ^= 1;
    }
    device.restoreStartupRamps();
    state.counters["crtcs"] = crtcs;
    state.counters["lit"] = lit;
    state.counters["written"] = everyCrtc ? crtcs : lit;
}
BENCHMARK_CAPTURE(BM_LevelChangeOn16Crtcs, EveryCrtc, true)->UseRealTime();
BENCHMARK_CAPTURE(BM_LevelChangeOn16Crtcs, LitOnly, false)->UseRealTime();

// The repair check the running program makes every 5 s while it holds a level: read each
// lit CRTC's ramp back and compare; nothing changed, so nothing is written.
void BM_RepairCheck(benchmark::State& state) {
    std::string why;
    auto backend = RandrGammaBackend::open(Server().display().c_str(), &why);
    if (!backend) {
        state.SkipWithError(why.c_str());
        return;
    }
    GammaDevice device(std::move(backend));
    device.saveStartupRamps();
    device.setRamp(BuildLevelRamp(64));
    for (auto _ : state) {
        if (device.repair() != 0) {
            state.SkipWithError("the check rewrote a ramp that had not changed");
            return;
        }
    }
    device.restoreStartupRamps();
}
BENCHMARK(BM_RepairCheck)->UseRealTime();

#ifdef DUSKVANE_BENCH_ENGINE
// BrightnessEngine::ApplyLevel itself, the engine wired to stand-in controls.
void BM_EngineApplyLevel(benchmark::State& state) {
    using namespace duskvane::testing;
    std::string why;
    auto backend = RandrGammaBackend::open(Server().display().c_str(), &why);
    if (!backend) {
        state.SkipWithError(why.c_str());
        return;
    }
    GammaDevice device(std::move(backend));
    VirtualTimerScheduler time;
    VirtualClock clock(time, 12, 0, 0);
    FakeGauge DBHour{0, 23, 21}, DBMinute{0, 59, 30}, UBHour{0, 23, 6}, UBMinute{0, 59, 30};
    FakeGauge Min_B{0, 127, 0}, BrightVol{1, 150, 1};
    FakeGroupPanel DB{"DB"}, UB{"UB"}, MinMaxB{"MinMaxB"}, BrightnessIn{"BrightnessIn"};
    FakeModeSwitch CheckBox1;
    FakeShell shell;
    auto Timer1 = time.makeTimer(100, true), TimerDB = time.makeTimer(100, false),
         TimerUB = time.makeTimer(100, false), TimerMinBright = time.makeTimer(50, false);
    BrightnessEngine engine(EngineControls{DBHour, DBMinute, UBHour, UBMinute, Min_B, BrightVol, DB, UB, MinMaxB,
                                           BrightnessIn, CheckBox1, *Timer1, *TimerDB, *TimerUB, *TimerMinBright,
                                           shell},
                            device, clock, "/nonexistent/Brightness.ini");
    std::uint16_t level = 64;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.ApplyLevel(level));
        level ^= 1;
    }
}
BENCHMARK(BM_EngineApplyLevel)->UseRealTime();
#endif

}  // namespace
}  // namespace duskvane

BENCHMARK_MAIN();
