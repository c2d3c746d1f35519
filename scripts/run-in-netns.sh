#!/usr/bin/env bash
# Runs a program of ours inside a private network namespace with one simulated
# GigE Vision camera behind a veth link of our own, and tears everything down
# afterwards. Nothing here can reach the host's interfaces: the library
# broadcasts on every interface it sees, so it never starts in the host's
# namespace.
#
#   scripts/run-in-netns.sh                  run the main program
#   scripts/run-in-netns.sh -- CMD [ARGS]    run CMD instead (inside the namespace)
#
# Addresses: host side 10.77.0.1/24 on ovra0, camera 10.77.0.10/24.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${OVRA_BUILD_DIR:-$root/build/default}"

if [ "$(id -u)" -ne 0 ]; then
  echo "run-in-netns: needs root to create network namespaces" >&2
  exit 1
fi

if [ "${OVRA_IN_PRIVATE_NETNS:-}" != "1" ]; then
  # Re-enter this script in new network and mount namespaces; they vanish
  # with the process, whatever way it ends.
  export OVRA_IN_PRIVATE_NETNS=1
  exec unshare --net --mount --fork --propagation private "$0" "$@"
fi

# From here on we are inside our own namespace.
mount -t sysfs sysfs /sys 2>/dev/null || true   # /sys/class/net shows only our links
ip link set lo up

simcam="${OVRA_SIMCAM:-$build/tools/simcam/ovra-simcam}" # another build's camera when set
description="$root/tests/data/genicam/OvraSimCam.xml"
camera_pid=""
peer_pid=""
cleanup() {
  [ -n "$camera_pid" ] && kill "$camera_pid" 2>/dev/null || true
  [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

if [ -x "$simcam" ]; then
  # The camera's namespace: a child process that only keeps the namespace alive.
  unshare --net sleep infinity &
  peer_pid=$!
  for _ in $(seq 50); do
    [ "$(readlink /proc/$peer_pid/ns/net 2>/dev/null)" != "$(readlink /proc/self/ns/net)" ] && break
    sleep 0.02
  done
  ip link add ovra0 type veth peer name ovracam0
  ip link set ovracam0 netns "$peer_pid"
  ip addr add 10.77.0.1/24 brd 10.77.0.255 dev ovra0
  ip link set ovra0 up
  nsenter --net="/proc/$peer_pid/ns/net" ip link set lo up
  nsenter --net="/proc/$peer_pid/ns/net" ip addr add 10.77.0.10/24 brd 10.77.0.255 dev ovracam0
  nsenter --net="/proc/$peer_pid/ns/net" ip link set ovracam0 up
  nsenter --net="/proc/$peer_pid/ns/net" "$simcam" --address 10.77.0.10 \
      --description "$description" --serial OVRA0001 --user-name demo &
  camera_pid=$!
  # Wait until the camera listens and the link carries traffic.
  for _ in $(seq 100); do
    if [ -n "$(nsenter --net="/proc/$peer_pid/ns/net" ss -Hlun 'sport = :3956' 2>/dev/null)" ] &&
       [ "$(cat /sys/class/net/ovra0/operstate 2>/dev/null)" = "up" ]; then
      break
    fi
    sleep 0.05
  done
  echo "run-in-netns: simulated camera at 10.77.0.10 (host side 10.77.0.1 on ovra0)"
else
  echo "run-in-netns: $simcam not built; running without a camera" >&2
fi

export OPTICORE_GENICAM_ROOT_V3_0="${OPTICORE_GENICAM_ROOT_V3_0:-$root/sdk}"
if [ "${1:-}" = "--" ]; then
  shift
  "$@"
  exit $?
fi

# The main program: the viewer when it is built, else the command-line demo.
# The viewer finds the camera, connects it and starts its stream. On the
# user's X display (a local socket: the namespace has no route to a TCP
# display) it stays open until it is closed, unless OVRA_RUN_SECONDS is set.
# Without a display it runs under a private Xvfb server for OVRA_RUN_SECONDS
# (default 8) and saves a screenshot of its window.
client="$build/client/OpticoreClient"
demo="$build/tools/demo/ovra-demo"
if [ -x "$client" ]; then
  artefacts="$build/artefacts/client"
  mkdir -p "$artefacts"
  screenshot="$artefacts/run.png"
  rm -f "$screenshot"
  display_number="${DISPLAY:-}"
  display_number="${display_number#:}"
  display_number="${display_number%%.*}"
  if [ -n "${DISPLAY:-}" ] && [ -S "/tmp/.X11-unix/X$display_number" ]; then
    if [ -n "${OVRA_RUN_SECONDS:-}" ]; then
      "$client" --demo "$OVRA_RUN_SECONDS" --screenshot "$screenshot"
    else
      "$client" --demo 0
    fi
  else
    args=(--demo "${OVRA_RUN_SECONDS:-8}" --screenshot "$screenshot")
    echo "run-in-netns: no local X display; running the viewer under Xvfb"
    xvfb-run -a -s "-screen 0 1680x1050x24" "$client" "${args[@]}"
  fi
  status=$?
  [ -f "$screenshot" ] && echo "run-in-netns: screenshot in $screenshot"
  exit $status
elif [ -x "$demo" ]; then
  "$demo" 10.77.0.10
else
  echo "run-in-netns: no main program built yet" >&2
  exit 1
fi
