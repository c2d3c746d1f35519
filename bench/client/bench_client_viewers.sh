#!/usr/bin/env bash
# OpticoreClient against aravis's arv-viewer (aravis-tools) on the same
# simulated GigE Vision camera (ovra-simcam, 1280 x 1024 Mono8, in a peer
# namespace behind scripts/run-in-netns.sh), each under a private Xvfb screen
# of 1680 x 1050 inside that network namespace, one viewer at a time and
# interleaved over rounds (the first viewer alternates).
#
# For each frame rate (30, 60, 120 by default) and window size (the viewer's
# default, and the whole screen: with no window manager the window is moved
# to 0,0 and sized to the screen) it prints, per viewer, the medians over the
# rounds of:
#   - CPU per displayed frame, twice: the viewer process's own CPU time
#     (utime + stime from /proc/PID/stat) over the measured seconds, and the
#     process's plus the X server's (Xvfb's, which draws what the viewer
#     sends it and scales what a viewer leaves to it to scale), each divided
#     by the frames the viewer drew in that time;
#   - displayed frames per second;
#   - RSS (VmRSS) at the end of the measured seconds.
# Frames drawn are counted where each viewer puts a frame on the screen:
#   - OpticoreClient with OVRA_CLIENT_FRAME_LOG=1 prints once a second the
#     frames received and drawn by its central view (a paint that shows a
#     frame set since the paint before);
#   - arv-viewer's video sink (gtksink) wraps each frame it draws in a cairo
#     surface of the stream's size; a preloaded shim (ovra_draw_count) counts
#     those over a buffer other than the draw before.
# The ratios compare like with like: OpticoreClient shows the camera in its
# central view only (--single-view: no preview, no floating display), as
# arv-viewer shows one view, and a row's ratios count only when both
# viewers drew the same rate (within 3 %): CPU per frame at different drawn
# rates is not comparable, and such a row says "UNEQUAL RATES". Verdicts:
# ours at most arv-viewer's CPU per displayed frame counting the X server
# (the CPU the user's machine spends on the view), at both sizes and every
# rate, the process alone beside it, and every frame displayed (at least
# 97 % of the frames the camera sent, by our viewer's received count, and
# of the nominal rate) up to 120 fps.
#
# Also printed, at 30 fps and the default size, with the display, the
# preview and the floating display on: the GUI thread's idle share (1 - its
# CPU time over the wall time, /proc/PID/task/PID/stat), against the goal of
# 50 %, and the same for a reference build of the viewer when
# --reference-client names one (the viewer before a change; it need not
# have the frame log: it gets 8 s to connect and only its idle share is
# read).
#
#   bench_client_viewers [--rounds N] [--seconds S] [--rates "30 60 120"]
#                        [--reference-client PATH]
# Needs root (namespaces), Xvfb, arv-viewer-0.8 with GStreamer's base, good,
# x and gtk3 plugins, /usr/bin/python3 with python3-gi and gir1.2-aravis-0.8. Runs on cores 2-7 unless OVRA_BENCH_CPUS.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if [ -f "$here/../../CMakeCache.txt" ]; then
  build="$(cd "$here/../.." && pwd)"
  root="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")"
else
  root="$(cd "$here/../.." && pwd)"
  build="${OVRA_BUILD_DIR:-$root/build/default}"
fi
client="$build/client/OpticoreClient"
shim="$build/bench/client/libovra_draw_count.so"
here_src="$root/bench/client"
xdrive="$here_src/xdrive.py"

rounds=3
seconds=5
rates="30 60 120"
reference=""
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --rates) rates="$2"; shift 2 ;;
    --reference-client) reference="$2"; shift 2 ;;
    *) echo "usage: bench_client_viewers [--rounds N] [--seconds S] [--rates \"30 60 120\"] [--reference-client PATH]" >&2
       exit 2 ;;
  esac
done

if [ "${OVRA_IN_PRIVATE_NETNS:-}" != "1" ]; then
  for need in "$client" "$shim" "$build/tools/simcam/ovra-simcam"; do
    [ -e "$need" ] || { echo "bench_client_viewers: $need is not built" >&2; exit 1; }
  done
  command -v arv-viewer-0.8 >/dev/null || { echo "bench_client_viewers: arv-viewer-0.8 missing (aravis-tools)" >&2; exit 1; }
  command -v Xvfb >/dev/null || { echo "bench_client_viewers: Xvfb missing" >&2; exit 1; }
  export OVRA_BUILD_DIR="$build"
  exec taskset -c "${OVRA_BENCH_CPUS:-2-7}" "$root/scripts/run-in-netns.sh" -- "$0" --rounds "$rounds" \
      --seconds "$seconds" --rates "$rates" ${reference:+--reference-client "$reference"}
fi

# ---- inside the namespace (network and mount) from here on ----
camera=10.77.0.10
screen_w=1680
screen_h=1050
work="$(mktemp -d /tmp/ovra-viewers-XXXXXX)"
xvfb_pid=""
viewer_pid=""
cleanup() {
  [ -n "$viewer_pid" ] && kill "$viewer_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# A private socket folder: no other X server on the host can collide.
mount -t tmpfs tmpfs /tmp/.X11-unix 2>/dev/null || true
# Waits up to $2 seconds for the command $1 to succeed.
Xvfb :7 -nolisten tcp -screen 0 "${screen_w}x${screen_h}x24" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=:7
wait_for() {
  local deadline=$(( $(date +%s) + $2 ))
  until eval "$1"; do
    [ "$(date +%s)" -ge "$deadline" ] && return 1
    sleep 0.05
  done
}
wait_for '[ -S /tmp/.X11-unix/X7 ]' 20 || { echo "bench_client_viewers: Xvfb did not start" >&2; exit 1; }
export XDG_RUNTIME_DIR="$work"
export NO_AT_BRIDGE=1

ticks_per_s=$(getconf CLK_TCK)
proc_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
thread_ticks() { awk '{print $14 + $15}' "/proc/$1/task/$1/stat" 2>/dev/null || echo 0; }
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
now_s() { date +%s.%N; }

ours_drawn() { sed -n 's/^OpticoreClient: frames received [0-9]*, drawn \([0-9]*\);.*/\1/p' "$work/ours.log" | tail -1; }
ours_received() { sed -n 's/^OpticoreClient: frames received \([0-9]*\), drawn.*/\1/p' "$work/ours.log" | tail -1; }
arv_drawn() { awk '{print $1}' "$work/arv.count" 2>/dev/null || echo 0; }

# Starts a viewer streaming; sets viewer_pid and the window id.
start_ours() {  # binary, views (1 or 3), size (default|max)
  local args=(--demo 0)
  [ "$2" = 1 ] && args+=(--single-view)
  : >"$work/ours.log"
  OVRA_CLIENT_FRAME_LOG=1 "$1" "${args[@]}" >"$work/ours.log" 2>"$work/ours.err" &
  viewer_pid=$!
  if [ "${4:-}" = unlogged ]; then
    # A build without the frame log: its window, then time to connect.
    wait_for 'window=$(/usr/bin/python3 "$xdrive" find OpticoreClient --prefix 2>/dev/null)' 30 || return 1
    sleep 8
  else
    wait_for '[ "$(ours_drawn)" -gt 0 ] 2>/dev/null' 60 ||
      { echo "OpticoreClient did not stream" >&2; tail -5 "$work/ours.err" >&2; return 1; }
  fi
  window=$(/usr/bin/python3 "$xdrive" find OpticoreClient --prefix)
  [ "$3" = max ] && /usr/bin/python3 "$xdrive" resize "$window" "$screen_w" "$screen_h"
  return 0
}

start_arv() {  # size
  rm -f "$work/arv.count"
  OVRA_DRAW_COUNT_FILE="$work/arv.count" OVRA_DRAW_COUNT_SIZE=1280x1024 LD_PRELOAD="$shim" \
      arv-viewer-0.8 >"$work/arv.log" 2>&1 &
  viewer_pid=$!
  wait_for 'window=$(/usr/bin/python3 "$xdrive" find "Aravis Viewer" 2>/dev/null)' 30 || { echo "arv-viewer has no window" >&2; return 1; }
  # The camera list holds aravis's own fake camera first, then ours: select
  # ours with the keyboard, then press the start button (below the list at
  # the default layout; the window sits at 0,0 with no window manager).
  sleep 2  # the camera list fills
  /usr/bin/python3 "$xdrive" keys "$window" Down
  sleep 1
  /usr/bin/python3 "$xdrive" click "$window" 78 275
  wait_for '[ "$(arv_drawn)" -gt 0 ] 2>/dev/null' 30 || { echo "arv-viewer did not stream" >&2; tail -5 "$work/arv.log" >&2; return 1; }
  [ "$1" = max ] && /usr/bin/python3 "$xdrive" resize "$window" "$screen_w" "$screen_h"
  return 0
}

stop_viewer() {
  kill "$viewer_pid" 2>/dev/null || true
  wait "$viewer_pid" 2>/dev/null || true
  viewer_pid=""
}

# OpticoreClient logs its counts once a second: the samples are taken just
# after a new line, so the counts are current to the poll period, not a
# second old. arv-viewer's count file is current on every draw.
align() {
  [ "$1" = ours_drawn ] || return 0
  local lines
  lines=$(wc -l <"$work/ours.log")
  wait_for '[ "$(wc -l <"$work/ours.log")" -gt "$lines" ]' 5 || true
}

# Measures the running viewer; prints
# "cpu_ms_per_frame fps rss_mb idle_pct received_share cpu_with_x_ms_per_frame".
measure() {  # counter function
  sleep 2  # the window settles (and resizes) first
  local f0 r0 p0 g0 x0 t0 f1 r1 p1 g1 x1 t1
  align "$1"
  f0=$($1); r0=$(ours_received || true); p0=$(proc_ticks "$viewer_pid"); g0=$(thread_ticks "$viewer_pid")
  x0=$(proc_ticks "$xvfb_pid"); t0=$(now_s)
  sleep "$seconds"
  align "$1"
  f1=$($1); r1=$(ours_received || true); p1=$(proc_ticks "$viewer_pid"); g1=$(thread_ticks "$viewer_pid")
  x1=$(proc_ticks "$xvfb_pid"); t1=$(now_s)
  awk -v f0="$f0" -v f1="$f1" -v r0="${r0:-0}" -v r1="${r1:-0}" -v p0="$p0" -v p1="$p1" -v g0="$g0" -v g1="$g1" \
      -v x0="$x0" -v x1="$x1" -v t0="$t0" -v t1="$t1" -v hz="$ticks_per_s" -v rss="$(rss_kb "$viewer_pid")" 'BEGIN {
    frames = f1 - f0; wall = t1 - t0; received = r1 - r0
    cpu = (p1 - p0) / hz * 1000; xcpu = (x1 - x0) / hz * 1000
    per = 0; perx = 0; if (frames > 0) { per = cpu / frames; perx = (cpu + xcpu) / frames }
    share = 0; if (received > 0) share = frames / received
    fps = frames / wall; mb = rss / 1024; idle = 100 * (1 - (g1 - g0) / hz / wall)
    printf "%.3f %.2f %.1f %.1f %.3f %.3f\n", per, fps, mb, idle, share, perx }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print NR ? v[int((NR + 1) / 2)] : 0 }'; }

# Before every start: the viewer stopped last holds the camera until its
# heartbeat time-out; the rate is set once the camera is free again.
set_rate() {
  wanted_rate="$1"
  wait_for '/usr/bin/python3 "$here_src/camera_rate.py" "$camera" "$wanted_rate" 2>/dev/null' 60 ||
    { echo "bench_client_viewers: the camera stayed held" >&2; exit 1; }
}

results="$work/results"
: >"$results"
echo "viewers on ovra-simcam 1280x1024 Mono8, Xvfb ${screen_w}x${screen_h}, $rounds rounds of $seconds s; load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for rate in $rates; do
  set_rate "$rate"
  for size in default max; do
    for round in $(seq "$rounds"); do
      order="ours arv"
      [ $((round % 2)) -eq 0 ] && order="arv ours"
      for who in $order; do
        set_rate "$rate"
        if [ "$who" = ours ]; then
          start_ours "$client" 1 "$size" && echo "ours $rate $size $(measure ours_drawn)" >>"$results"
        else
          start_arv "$size" && echo "arv $rate $size $(measure arv_drawn)" >>"$results"
        fi
        stop_viewer
      done
    done
  done
done

# The GUI thread with all three views at 30 fps, and the reference build.
set_rate 30
for round in $(seq "$rounds"); do
  for who in three reference; do
    set_rate 30
    if [ "$who" = three ]; then
      start_ours "$client" 3 default && echo "three 30 default $(measure ours_drawn)" >>"$results"
    elif [ -n "$reference" ]; then
      start_ours "$reference" 3 default unlogged && echo "reference 30 default $(measure ours_drawn)" >>"$results"
    fi
    stop_viewer
  done
done

field() {  # who rate size column
  awk -v w="$1" -v r="$2" -v s="$3" -v c="$4" '$1 == w && $2 == r && $3 == s { print $(c + 3) }' "$results" | median
}
all_ok=1
printf "\n%-5s %-8s | %-34s | %-34s | %s\n" rate window "ours: ms CPU/frame, +X, fps, RSS MB" \
  "arv-viewer: ms CPU/frame, +X, fps, RSS MB" "ratio (process; process + X) verdict"
for rate in $rates; do
  for size in default max; do
    oc=$(field ours "$rate" "$size" 1); of=$(field ours "$rate" "$size" 2); om=$(field ours "$rate" "$size" 3)
    os=$(field ours "$rate" "$size" 5); ox=$(field ours "$rate" "$size" 6)
    ac=$(field arv "$rate" "$size" 1); af=$(field arv "$rate" "$size" 2); am=$(field arv "$rate" "$size" 3)
    ax=$(field arv "$rate" "$size" 6)
    line=$(awk -v oc="$oc" -v ac="$ac" -v ox="$ox" -v ax="$ax" -v of="$of" -v af="$af" -v os="$os" -v rate="$rate" 'BEGIN {
      top = of > af ? of : af
      equal = top > 0 && (of > af ? of - af : af - of) <= 0.03 * top
      ratio = ac > 0 ? oc / ac : 0; ratiox = ax > 0 ? ox / ax : 0
      cpu = (ox > 0 && ax > 0 && ox <= ax) ? "OK" : "WORSE"
      own = (oc > 0 && ac > 0 && oc <= ac) ? "process OK" : "process worse"
      if (!equal) cpu = "UNEQUAL RATES"
      every = (of >= 0.97 * rate && os >= 0.97) ? "every frame" : "FRAMES LOST"
      printf "%.2f; %.2f %s (%s), %s", ratio, ratiox, cpu, own, every }')
    case "$line" in *WORSE*|*LOST*|*UNEQUAL*) all_ok=0 ;; esac
    printf "%-5s %-8s | %8s %8s %7s %7s  | %8s %8s %7s %7s  | %s\n" "$rate" "$size" "$oc" "$ox" "$of" "$om" \
      "$ac" "$ax" "$af" "$am" "$line"
  done
done
echo "(ours: central view only, --single-view; drawn/received share by our count: ratio of frames drawn to frames received)"
ti=$(field three 30 default 4); tc=$(field three 30 default 1)
printf "\nGUI thread idle at 30 fps, default window, display + preview + floating display: %s %% (%s ms CPU per frame)" "$ti" "$tc"
if [ -n "$reference" ]; then
  ri=$(field reference 30 default 4)
  printf "; reference build: %s %%" "$ri"
fi
awk -v i="${ti:-0}" 'BEGIN { v = "TOO BUSY"; if (i >= 50) v = "OK"; printf "; goal >= 50 %%: %s\n", v }'
echo "(+X: the viewer process's CPU and the X server's, per frame drawn; the verdict judges that sum, at equal drawn rates)"
echo "verdict: $([ $all_ok = 1 ] && echo "OK: ours at most arv-viewer's CPU per displayed frame counting the X server, every frame displayed" || echo "NOT MET (see the lines above)")"
