#pragma once

#include <functional>
#include <memory>

#include "app/splash/Unit2.h"

namespace duskvane {

// Checked after each batch of events during the wait; true cuts the wait short
// (the program was asked to quit while the splash was up).
using StopRequested = std::function<bool()>;
// Dispatches the next batch of events. The default blocks until there is one, so the
// wait costs nothing between timer events; tests pass one that advances virtual time.
using EventPump = std::function<void()>;

// Shows the splash at the front and paints it at once, before any waiting.
void ShowSplash(TForm2& splash);

// Dispatches events until Timer1Timer switches Timer1 off; hiding or closing the
// splash does not end the wait. Timer1 is tested before the first batch. Returns
// false when stopRequested cut the wait short (Timer1 is then still on).
bool WaitForSplash(TForm2& splash, const StopRequested& stopRequested = {}, const EventPump& pump = {});

// The start of the program: constructs the splash without a parent (it must never
// become the main window), shows and paints it, and waits out its ten seconds.
// The caller creates the main window while the splash is still up, then hides and
// drops it. When stopRequested answered true, the returned splash's Timer1 is still on.
// `elapsed` is the clock Timer2 keeps its deadlines on (see TForm2).
std::unique_ptr<TForm2> ShowSplashAndWait(const StopRequested& stopRequested = {},
                                          const TForm2::TimerFactory& makeTimer = &TForm2::MakeQtTimer,
                                          const EventPump& pump = {}, const TForm2::ElapsedClock& elapsed = {});

}  // namespace duskvane
