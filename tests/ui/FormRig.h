#pragma once

#include <QtWidgets/QApplication>
#include <memory>

#include "TempDir.h"
#include "VirtualTime.h"
#include "engine/gamma/MemoryGammaBackend.h"
#include "ui/Unit1.h"

namespace duskvane::testing {

// The real main window on a memory display, with virtual timers and clock.
struct FormRig {
    // `outputs`: the memory display's outputs; none given, one neutral output.
    explicit FormRig(int hour = 12, int minute = 0, std::vector<MemoryGammaBackend::Output> outputs = {})
        : clock(time, hour, minute),
          gamma([this, &outputs] {
              auto b = outputs.empty() ? std::make_unique<MemoryGammaBackend>()
                                       : std::make_unique<MemoryGammaBackend>(std::move(outputs));
              backend = b.get();
              return b;
          }()) {}

    TForm1& open(const std::string& settings = {}) {
        if (!settings.empty()) {
            std::FILE* f = std::fopen((dir.path() / "Brightness.ini").string().c_str(), "wb");
            std::fwrite(settings.data(), 1, settings.size(), f);
            std::fclose(f);
        }
        form = std::make_unique<TForm1>(Form1Services{gamma, clock, dir.path() / "Brightness.ini",
                                                      [this](std::uint32_t interval, bool enabled) {
                                                          return std::unique_ptr<Timer>(
                                                              time.makeTimer(interval, enabled));
                                                      },
                                                      backlights});
        form->shell().errorSink = [this](const std::string& text) { errors.push_back(text); };
        return *form;
    }

    // Shown normally (the program shows it minimised), so events reach it.
    TForm1& openShown(const std::string& settings = {}) {
        open(settings);
        form->setWindowState(Qt::WindowNoState);
        form->show();
        QApplication::processEvents();
        return *form;
    }

    int level() const { return backend->outputs()[0].ramp.red[1] - 128; }

    TempDir dir;
    VirtualTimerScheduler time;
    VirtualClock clock;
    MemoryGammaBackend* backend = nullptr;
    GammaDevice gamma;
    std::vector<std::string> errors;
    // The backlight's ways, for backlight first; none by default.
    std::optional<BacklightServices> backlights;
    std::unique_ptr<TForm1> form;
};

}  // namespace duskvane::testing
