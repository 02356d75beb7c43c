// The gauge's paint, as the main window's gauges use it, next to a bare baseline that
// only allocates, fills and copies an image of the same size; and the cost of Progress
// writes that do and do not change the percentage.

#include "gauge/LampTextures.h"
#include "gauge/cm_LSVGauges.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

std::unique_ptr<TLSVGauge> MainWindowGauge()
{
    auto gauge = std::make_unique<TLSVGauge>();
    gauge->resize(92, 20);
    gauge->SetShowText(false);
    gauge->SetMaxValue(150);
    gauge->SetMinValue(1);
    gauge->SetTextureOnBack(duskvane::LampBackgroundTexture());
    gauge->SetTextureOnFore(duskvane::LampGreenTexture());
    gauge->SetProgress(76);
    return gauge;
}

// Allocate, fill and copy a 92 × 20 image: the least any off-screen paint does.
void BM_BaselineImageCopy(benchmark::State& state)
{
    const QImage texture = duskvane::LampGreenTexture();
    for (auto _ : state) {
        QImage image(92, 20, QImage::Format_RGB32);
        image.fill(0xFF000000u);
        QPainter painter(&image);
        painter.drawImage(0, 0, texture);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_BaselineImageCopy);

// One Paint: the composition that reaches the window, without the window system.
void BM_GaugePaintMainWindow(benchmark::State& state)
{
    auto gauge = MainWindowGauge();
    for (auto _ : state) {
        QImage image = gauge->RenderImage();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_GaugePaintMainWindow);

// One Paint with an ordinary text, "%d%%"; and with a template that would format to
// about 300 million characters (300 copies of a 999999-wide conversion), which the
// gauge refuses once its length passes what any gauge can show.
void BM_GaugePaintWithText(benchmark::State& state)
{
    auto gauge = MainWindowGauge();
    gauge->SetShowText(true);
    gauge->SetText(state.range(0) ? QStringLiteral("%0:999999d").repeated(300) : QStringLiteral("%d%%"));
    for (auto _ : state) {
        QImage image = gauge->RenderImage();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_GaugePaintWithText)->ArgName("exploding")->Arg(0)->Arg(1);

// The same with TransparentFore, as on the minimum-level gauge.
void BM_GaugePaintMainWindowTransparentFore(benchmark::State& state)
{
    auto gauge = MainWindowGauge();
    gauge->SetTextureOnFore(duskvane::LampCyanTexture());
    gauge->SetTransparentFore(true);
    for (auto _ : state) {
        QImage image = gauge->RenderImage();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_GaugePaintMainWindowTransparentFore);

struct ShownGauge {
    QWidget window;
    TLSVGauge* gauge = new TLSVGauge(&window);  // owned by the window
    ShownGauge()
    {
        gauge->resize(92, 20);
        gauge->SetShowText(false);
        gauge->SetMaxValue(150);
        gauge->SetMinValue(1);
        gauge->SetTextureOnBack(duskvane::LampBackgroundTexture());
        gauge->SetTextureOnFore(duskvane::LampGreenTexture());
        window.resize(120, 40);
        window.show();
        QApplication::processEvents();
    }
};

// A synchronous repaint on a shown window: Paint plus the window system's share.
void BM_GaugeRepaintShown(benchmark::State& state)
{
    ShownGauge shown;
    for (auto _ : state)
        shown.gauge->repaint();
}
BENCHMARK(BM_GaugeRepaintShown);

// Alternates Progress between two values and reports how many paints each write cost.
void MeasureProgressWrites(benchmark::State& state, std::int32_t first, std::int32_t second)
{
    ShownGauge shown;
    const int before = shown.gauge->PaintCount();
    std::int32_t value = first;
    for (auto _ : state) {
        shown.gauge->SetProgress(value);
        value = first + second - value;
    }
    state.counters["paints_per_write"] =
        benchmark::Counter(static_cast<double>(shown.gauge->PaintCount() - before) / static_cast<double>(state.iterations()));
}

// Progress 1 and 2 of 1..150 are both 0 %: the writes must cost no paint at all.
void BM_GaugeProgressSamePercentage(benchmark::State& state) { MeasureProgressWrites(state, 1, 2); }
BENCHMARK(BM_GaugeProgressSamePercentage);

// Progress 1 and 150: every write changes the percentage and repaints.
void BM_GaugeProgressNewPercentage(benchmark::State& state) { MeasureProgressWrites(state, 1, 150); }
BENCHMARK(BM_GaugeProgressNewPercentage);

}  // namespace

int main(int argc, char** argv)
{
    // Headless unless told otherwise.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
