#!/usr/bin/env bash
# Idle figures of the running program beside its baselines, measured together in the
# same windows of wall time:
#   duskvane   the program, main window minimised in hand mode, after its splash
#   bare-qt    a bare Qt window with a 100 ms timer (bench/BareTimerWindow.cpp)
#   label      a bare Qt window showing one label (bench/BareLabelWindow.cpp): the floor
#              for memory of a program that draws text
#              (FLOOR=controls: instead, a bare window with the main window's kinds of
#              controls and no logic, bench/BareControlsWindow.cpp; one floor a run, so that
#              the runs share Qt's libraries between the same number of processes)
#   redshift   redshift as a daemon (randr, fixed 6500 K), if installed
# The first three share one Xvfb; redshift gets an Xvfb of its own: on the same server
# the two would rewrite each other's ramps and Duskvane, after three repairs, would
# leave its monitor alone and be measured idler than it is.
# For each window: CPU % of one core (schedstat, all threads), wakeups per second
# (voluntary context switches, all threads), PSS and USS (smaps_rollup); then the median of
# each with its range over the windows, and the medians of Duskvane's figures over
# redshift's (CPU, wakeups) and over the floor window's (PSS) taken window by window.
#   bench/steady_state.sh [build dir] [windows] [seconds per window] [name=path/to/duskvane ...]
#   bench/steady_state.sh path/to/duskvane [seconds per window]   (5 windows)
# Each name=path adds another build of the program to the same windows, on an Xvfb of
# its own (to compare builds' CPU: optimisation levels, before and after a change; their
# PSS shares the libraries they have in common). DUSKVANE=path measures another build
# as "duskvane" against the baselines of the build dir.
# The program runs from a scratch copy so no settings file of the build tree is touched.
# DUSKVANE_SETTINGS=file starts it with a copy of that settings file (one that follows
# the sun, say) instead of the defaults; name=path,file does the same for another build
# (the same build with two settings files side by side).
set -euo pipefail
if [ -f "${1:-}" ]; then
  exe=$1 build=$(dirname "$(dirname "$1")") windows=5 seconds=${2:-60}
else
  build=${1:-build} windows=${2:-5} seconds=${3:-60}
  exe=${DUSKVANE:-$build/app/duskvane}
  shift $(($# < 3 ? $# : 3))
fi
extras=()
for extra in "$@"; do
  case $extra in *=*) extras+=("$extra") ;; esac
done
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Two X servers on free display numbers.
free_display() {
  local n
  for ((n = 90 + RANDOM % 100; ; n++)); do
    [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ] || { echo ":$n"; return; }
  done
}
display=$(free_display)
Xvfb "$display" -screen 0 1280x1024x24 -noreset -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
sleep 1
redshift_display=$(free_display)
Xvfb "$redshift_display" -screen 0 1280x1024x24 -noreset -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
sleep 1
export DISPLAY=$display

names=() procs=()
mkdir -m 700 "$work/runtime"
cp "$exe" "$work/duskvane"
if [ -n "${DUSKVANE_SETTINGS:-}" ]; then cp "$DUSKVANE_SETTINGS" "$work/Brightness.ini"; fi
XDG_RUNTIME_DIR=$work/runtime "$work/duskvane" >/dev/null 2>&1 &
pids+=($!); names+=(duskvane); procs+=($!)
"$build/bench/bare_timer_window" >/dev/null 2>&1 &
pids+=($!); names+=(bare-qt); procs+=($!)
floor=${FLOOR:-label}
case $floor in label | controls) ;; *) echo "FLOOR is label or controls" >&2; exit 2 ;; esac
"$build/bench/bare_${floor}_window" >/dev/null 2>&1 &
pids+=($!); names+=("$floor"); procs+=($!)
for extra in "${extras[@]}"; do
  name=${extra%%=*}
  extra_display=$(free_display)
  Xvfb "$extra_display" -screen 0 1280x1024x24 -noreset -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
  mkdir -p -m 700 "$work/$name/runtime"
  path=${extra#*=}
  cp "${path%%,*}" "$work/$name/duskvane"
  case $path in *,*) cp "${path#*,}" "$work/$name/Brightness.ini" ;; esac
  DISPLAY=$extra_display XDG_RUNTIME_DIR=$work/$name/runtime "$work/$name/duskvane" >/dev/null 2>&1 &
  pids+=($!); names+=("$name"); procs+=($!)
done
if command -v redshift >/dev/null; then
  DISPLAY=$redshift_display redshift -m randr -l 0:0 -t 6500:6500 -r >/dev/null 2>&1 &
  pids+=($!); names+=(redshift); procs+=($!)
fi

# CPU nanoseconds and voluntary context switches, summed over the process's threads
# (schedstat counts in ns; utime/stime only in 10 ms ticks).
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d", s }'; }
switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { s += $2 } END { printf "%d", s }'; }
pss_kb() { awk '/^Pss:/ { print $2 }' /proc/"$1"/smaps_rollup; }
# Private memory (USS): what ending the process would free, whoever else runs.
uss_kb() { awk '/^Private_(Clean|Dirty):/ { s += $2 } END { print s }' /proc/"$1"/smaps_rollup; }

sleep 15  # past the ten-second splash and the start-up of them all
results=$work/results
: >"$results"
for ((w = 1; w <= windows; w++)); do
  declare -A c0 s0
  for i in "${!procs[@]}"; do c0[$i]=$(cpu_ns "${procs[$i]}"); s0[$i]=$(switches "${procs[$i]}"); done
  t0=$(date +%s.%N)
  sleep "$seconds"
  t1=$(date +%s.%N)
  for i in "${!procs[@]}"; do
    p=${procs[$i]}
    kill -0 "$p" 2>/dev/null || { echo "${names[$i]} is gone" >&2; exit 1; }
    echo "${names[$i]} $w $(cpu_ns "$p") ${c0[$i]} $(switches "$p") ${s0[$i]} $t0 $t1 $(pss_kb "$p") $(uss_kb "$p")" >>"$results"
  done
done

awk -v floor="$floor" '
  { name = $1; dt = $8 - $7; win = $2
    cpu[name, ++n[name]] = 100 * ($3 - $4) / 1e9 / dt
    wake[name, n[name]] = ($5 - $6) / dt
    pss[name, n[name]] = $9 / 1024
    uss[name, n[name]] = $10 / 1024
    bycpu[name, win] = cpu[name, n[name]]; bywake[name, win] = wake[name, n[name]]; bypss[name, win] = pss[name, n[name]]
    if (win > windows) windows = win
    printf "window %d  %-9s cpu %.4f %%  wakeups %.2f/s  pss %.1f MB  uss %.1f MB\n", win, name, cpu[name, n[name]], wake[name, n[name]], pss[name, n[name]], uss[name, n[name]]
    if (!(name in seen)) { seen[name] = 1; order[++k] = name } }
  function median(a, name, m,   i, j, t, v) {
    for (i = 1; i <= m; i++) v[i] = a[name, i]
    for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
    lo = v[1]; hi = v[m]
    return m % 2 ? v[(m + 1) / 2] : (v[m / 2] + v[m / 2 + 1]) / 2 }
  # The median over the windows of one figure of x over the same figure of y in the same
  # window: PSS moves with whatever else runs on the machine, alike for both in one window.
  function ratio(a, x, y,   w, m, r) {
    m = 0
    for (w = 1; w <= windows; w++) if (((y, w) in a) && a[y, w] > 0) r[x, ++m] = a[x, w] / a[y, w]
    return m ? median(r, x, m) : 0 }
  END {
    print ""
    printf "%-9s  %-26s  %-24s  %-20s  %s\n", "process", "CPU % of a core (range)", "wakeups/s (range)", "PSS MB (range)", "USS MB (range)"
    for (i = 1; i <= k; i++) { name = order[i]; m = n[name]
      c = median(cpu, name, m); clo = lo; chi = hi
      w = median(wake, name, m); wlo = lo; whi = hi
      p = median(pss, name, m); plo = lo; phi = hi
      u = median(uss, name, m); ulo = lo; uhi = hi
      printf "%-9s  %.4f (%.4f-%.4f)  %-6.2f (%.2f-%.2f)  %.1f (%.1f-%.1f)  %.1f (%.1f-%.1f)\n", name, c, clo, chi, w, wlo, whi, p, plo, phi, u, ulo, uhi }
    print ""
    for (i = 1; i <= k; i++) { name = order[i]
      if (name == "redshift" || name == floor || name == "bare-qt") continue
      if ("redshift" in seen) {
        c = ratio(bycpu, name, "redshift"); clo = lo; chi = hi
        w = ratio(bywake, name, "redshift"); wlo = lo; whi = hi
        printf "%-9s / redshift:  CPU %.2f x (%.2f-%.2f)  wakeups %.2f x (%.2f-%.2f)\n", name, c, clo, chi, w, wlo, whi }
      if (floor in seen) {
        p = ratio(bypss, name, floor); plo = lo; phi = hi
        printf "%-9s / %-9s PSS %.2f x (%.2f-%.2f)\n", name, floor ":", p, plo, phi } }
  }' "$results"
