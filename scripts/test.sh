#!/usr/bin/env bash
# Installs what is missing, builds the default preset and runs every test.
# Tests that send anything but loopback traffic create and enter their own
# network namespaces (they need root); nothing here touches the host's interfaces.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh default
bash scripts/run-tests.sh default "$@"
