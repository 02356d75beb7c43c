#pragma once

#include "engine/gamma/PlatformGammaBackend.h"

namespace duskvane {

// `duskvane --reset`: puts the screen's own ramps back without showing any window.
// A running copy on this display is asked to do it ("Day"); otherwise the start-up ramps
// recorded by a run that ended without restoring them go back on their outputs, or, with
// no such record, every lit output gets the neutral ramp. The record used is removed.
// Under a compositor with gamma control there is nothing left to put back once no copy
// runs: the compositor restores every monitor when a program lets go or ends.
// GNOME keeps ramps set through Mutter after the program is gone, as X11 does.
// A backlight that run dimmed (backlight first) gets its value from before that run back
// through the same way, where it still shows that run's value, on every display system.
// `method` as --method gives it; Auto follows the session as the running program does.
// Prints what it did; returns the exit status: 0 done, 1 no display or a refused ramp.
int RunResetCommand(GammaMethod method = GammaMethod::Auto);

}  // namespace duskvane
