#!/usr/bin/env bash
# What the simulated camera delivers against what it reports, with aravis as
# its client: at 30, 60 and 120 frames a second asked (1280 x 1024 Mono8,
# 1,500-byte packets, a 1 Gbit/s link), in alternating rounds of this tree's
# camera and, when OVRA_BENCH_REFERENCE_SIMCAM names one, an earlier build's
# ovra-simcam. Each row names the camera it used. Runs itself in a private
# network namespace (root needed); nothing reaches the host's interfaces.
#
#   bench/simcam_rate/bench_simcam_rate.sh [rounds, default 3] [frames, default 100]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${OVRA_BUILD_DIR:-$root/build/default}"
rounds="${1:-3}"
frames="${2:-100}"
if [ "${OVRA_IN_PRIVATE_NETNS:-}" != "1" ]; then
  export OVRA_IN_PRIVATE_NETNS=1
  exec unshare --net --mount --fork --propagation private "$0" "$@"
fi
mount -t sysfs sysfs /sys 2>/dev/null || true
ip link set lo up
camera_pid=""
peer_pid=""
cleanup() {
  [ -n "$camera_pid" ] && kill "$camera_pid" 2>/dev/null || true
  [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM
unshare --net sleep infinity &
peer_pid=$!
for _ in $(seq 50); do
  [ "$(readlink /proc/$peer_pid/ns/net 2>/dev/null)" != "$(readlink /proc/self/ns/net)" ] && break
  sleep 0.02
done
ip link add ovrr0 type veth peer name ovrrcam0
ip link set ovrrcam0 netns "$peer_pid"
ip addr add 10.77.5.1/24 dev ovrr0
ip link set ovrr0 up
in_peer() { nsenter --net="/proc/$peer_pid/ns/net" "$@"; }
in_peer ip link set lo up
in_peer ip addr add 10.77.5.10/24 dev ovrrcam0
in_peer ip link set ovrrcam0 up

# One camera program at a time: start it, wait until it listens.
start_camera() {
  in_peer "$1" --address 10.77.5.10 --description "$root/tests/data/genicam/OvraSimCam.xml" \
      --pattern Off --link-mbps 1000 >/dev/null 2>&1 &
  camera_pid=$!
  for _ in $(seq 100); do
    [ -n "$(in_peer ss -Hlun 'sport = :3956' 2>/dev/null)" ] && return 0
    sleep 0.05
  done
  echo "bench_simcam_rate: camera $1 did not listen" >&2
  return 1
}
stop_camera() {
  kill "$camera_pid" 2>/dev/null || true
  wait "$camera_pid" 2>/dev/null || true
  camera_pid=""
}

cameras=("this tree=$build/tools/simcam/ovra-simcam")
[ -n "${OVRA_BENCH_REFERENCE_SIMCAM:-}" ] && cameras+=("${OVRA_BENCH_REFERENCE_SIMCAM}")
echo "bench_simcam_rate: $frames frames a round, $rounds rounds, aravis without packet resend; load average $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq "$rounds"); do
  for entry in "${cameras[@]}"; do
    label="${entry%%=*}"
    start_camera "${entry#*=}"
    for rate in ${OVRA_BENCH_RATES:-30 60 120}; do
      for receiver in ${OVRA_BENCH_RECEIVERS:-socket packet-socket}; do
        line="$(/usr/bin/python3 "$here/aravis_rate.py" 10.77.5.10 "$rate" "$frames" "$receiver" 2>&1 | tail -1)"
        printf '  round %d  camera %-12s  %-13s  %s\n' "$round" "$label" "$receiver" "$line"
      done
    done
    stop_camera
  done
done
echo "bench_simcam_rate: done; load average $(cut -d' ' -f1-3 /proc/loadavg)"
