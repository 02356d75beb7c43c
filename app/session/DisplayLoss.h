#pragma once

namespace duskvane {

class GammaDevice;
class TForm1;

// When the display server goes away (logout, a crash of the server), Qt ends the
// program at once with exit(1) from inside its event loop, before the main window is
// destroyed. This guard makes that end an orderly one: the settings are written as on a
// polite exit, a backlight taken down gets its start-up value back (it did not go with
// the server), the ramp record is dropped (the ramps did), and one line says what
// happened; the exit status stays non-zero. It also acts when the program's
// own display connection notices the loss first.
//
// Create it right after the application object: its exit hook then runs before Qt's
// own clean-up. Only one may exist.
class DisplayLossGuard {
public:
    DisplayLossGuard();
    ~DisplayLossGuard();
    DisplayLossGuard(const DisplayLossGuard&) = delete;
    DisplayLossGuard& operator=(const DisplayLossGuard&) = delete;

    // The window whose settings to write, and the device whose record to drop.
    void watch(TForm1* form, GammaDevice* gamma);
    // The program ends politely from here on: the window writes its settings itself.
    void release();
    // The display is gone: settle as above and end with status 1.
    [[noreturn]] void displayLost();
};

}  // namespace duskvane
