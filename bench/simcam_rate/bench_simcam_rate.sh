#!/usr/bin/env bash
# What the simulated camera delivers against what it reports, with aravis as
# its client: at 30, 60 and 120 frames a second asked (1280 x 1024 Mono8,
# 1,500-byte packets, a 1 Gbit/s link; aravis's plain-socket receiver and its
# packet socket, no packet resend), and the rate its runs of 64 packets reach
# on the wire at its fastest (packet_runs.py), in alternating rounds of this
# tree's camera and, when OVRA_BENCH_REFERENCE_SIMCAM names one
# ("LABEL=PATH"), an earlier build's ovra-simcam. Each row names the camera
# it used. Every round runs in a private network namespace of
# scripts/run-in-netns.sh (root needed); nothing reaches the host's
# interfaces.
#
#   bench/simcam_rate/bench_simcam_rate.sh [rounds, default 3] [frames, default 100]
#   OVRA_BENCH_RATES, OVRA_BENCH_RECEIVERS: other rates or receivers
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"

if [ "${1:-}" = "--inside" ]; then
  # In the namespace, the camera at 10.77.0.10: one camera's rows.
  label="$2" round="$3" frames="$4"
  for rate in ${OVRA_BENCH_RATES:-30 60 120}; do
    for receiver in ${OVRA_BENCH_RECEIVERS:-socket packet-socket}; do
      line="$(/usr/bin/python3 "$here/aravis_rate.py" 10.77.0.10 "$rate" "$frames" "$receiver" 2>&1 | tail -1 || true)"
      printf '  round %d  camera %-12s  %-13s  %s\n' "$round" "$label" "$receiver" "$line"
    done
  done
  line="$(/usr/bin/python3 "$here/packet_runs.py" 10.77.0.10 10.77.0.1 "${OVRA_BENCH_RUN_FRAMES:-30}" 64 2>&1 |
          tail -1 || true)"
  printf '  round %d  camera %-12s  packet runs    %s\n' "$round" "$label" "$line"
  exit 0
fi

rounds="${1:-3}"
frames="${2:-100}"
cameras=("this tree=")
[ -n "${OVRA_BENCH_REFERENCE_SIMCAM:-}" ] && cameras+=("${OVRA_BENCH_REFERENCE_SIMCAM}")
echo "bench_simcam_rate: $frames frames a round, $rounds rounds; load average $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq "$rounds"); do
  for entry in "${cameras[@]}"; do
    OVRA_SIMCAM="${entry#*=}" "$root/scripts/run-in-netns.sh" -- "$here/bench_simcam_rate.sh" --inside \
        "${entry%%=*}" "$round" "$frames" | grep -v '^run-in-netns:'
  done
done
echo "bench_simcam_rate: done; load average $(cut -d' ' -f1-3 /proc/loadavg)"
