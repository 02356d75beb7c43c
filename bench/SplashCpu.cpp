// Whole-process CPU while the splash is up: shows the real splash with real timers for
// its ten seconds and prints the process's user + system time against the wall time,
// and the number of progress events (64 a second by design).
//   splash_cpu           the program's wait, blocking between events
//   splash_cpu --spin    the same splash with a wait that polls without blocking, the
//                        baseline the blocking wait is compared with
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

#include "app/splash/SplashRun.h"

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char* argv[]) {
    const bool spin = argc > 1 && std::strcmp(argv[1], "--spin") == 0;
    QElapsedTimer wall;
    wall.start();
    QApplication app(argc, argv);

    const double cpuBefore = CpuSeconds();
    const double wallBefore = double(wall.nsecsElapsed()) / 1e9;
    duskvane::EventPump pump;
    if (spin) pump = [] { QCoreApplication::processEvents(); };
    // The steps of ShowSplashAndWait, with the cost of showing and first painting apart
    // from the ten seconds of progress events.
    duskvane::TForm2 splash(nullptr, &duskvane::TForm2::MakeQtTimer, &duskvane::TForm2::MonotonicMs);
    duskvane::ShowSplash(splash);
    const double cpuShow = CpuSeconds() - cpuBefore;
    duskvane::WaitForSplash(splash, {}, pump);
    const double cpuWait = CpuSeconds() - cpuBefore;
    const double wallWait = double(wall.nsecsElapsed()) / 1e9 - wallBefore;

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("wait: %s\n", spin ? "polling (baseline)" : "blocking");
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    std::printf("splash wall time: %.2f s\n", wallWait);
    std::printf("splash CPU time: %.3f s = %.2f %% of one core\n", cpuWait, 100.0 * cpuWait / wallWait);
    std::printf("  of which construction, show and first paint: %.3f s; the rest: %.2f %% of one core\n", cpuShow,
                100.0 * (cpuWait - cpuShow) / wallWait);
    std::printf("whole process so far: CPU %.3f s over %.2f s wall = %.2f %%\n", CpuSeconds(),
                double(wall.nsecsElapsed()) / 1e9, 100.0 * CpuSeconds() / (double(wall.nsecsElapsed()) / 1e9));
    std::printf("progress events (SplashTicks): %d = %.0f per second\n", duskvane::SplashTicks,
                duskvane::SplashTicks / wallWait);
    std::printf("max resident: %ld kB\n", usage.ru_maxrss);
    return 0;
}
