#!/usr/bin/env bash
# Whole-process figures of the running program: CPU share over a window of wall time
# and resident memory, with the main window minimised in manual mode after the splash.
#   bench/steady_state.sh [path/to/duskvane] [seconds]
# Starts its own Xvfb; the program runs from a scratch copy so no settings file of
# the build tree is touched.
set -euo pipefail
exe=${1:-build/app/duskvane}
seconds=${2:-60}
work=$(mktemp -d)
trap 'kill "$app" "$xvfb" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -noreset -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
cp "$exe" "$work/duskvane"
DISPLAY=$display "$work/duskvane" >/dev/null 2>&1 &
app=$!

# Nanoseconds on a CPU, summed over the process's threads (schedstat counts in ns;
# utime/stime would only count 10 ms ticks).
cpu() { cat /proc/$app/task/*/schedstat | awk '{ s += $1 } END { printf "%d", s }'; }
sleep 12  # past the ten-second splash
start_cpu=$(cpu)
start=$(date +%s.%N)
sleep "$seconds"
end_cpu=$(cpu)
end=$(date +%s.%N)
rss=$(awk '/VmRSS/ {print $2}' "/proc/$app/status")
hwm=$(awk '/VmHWM/ {print $2}' "/proc/$app/status")
awk -v c0="$start_cpu" -v c1="$end_cpu" -v t0="$start" -v t1="$end" -v rss="$rss" -v hwm="$hwm" \
  'BEGIN { printf "cpu %.3f %% of one core over %.1f s; rss %.1f MB (peak %.1f MB)\n", 100 * (c1 - c0) / 1e9 / (t1 - t0), t1 - t0, rss / 1024, hwm / 1024 }'
