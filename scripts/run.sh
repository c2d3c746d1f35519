#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main program inside a private
# network namespace of its own: the library broadcasts on every interface it
# can see, so it never starts in the host's namespace. Inside the namespace a
# simulated GigE Vision camera sits on a veth link of our own.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh default
exec bash scripts/run-in-netns.sh "$@"
