#pragma once

#include "app/instance/Requests.h"

namespace duskvane {

// Exit statuses of the commands that drive the running copy.
inline constexpr int kRemoteDone = 0;
inline constexpr int kRemoteFailed = 1;      // refused, or the copy does not answer
inline constexpr int kRemoteNotRunning = 3;  // no copy runs on this display

// Sends `request` to the copy running on this display and prints its answer: nothing
// for a command that was done, the status line (or its JSON) for --status, a line at
// every change for --watch until the copy ends or the user interrupts. Needs no display.
int RunRemoteCommand(const Request& request, bool json);

}  // namespace duskvane
