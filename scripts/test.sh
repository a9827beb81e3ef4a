#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: a private X display with a window
# manager for the desktop tests, and a private D-Bus session with a throw-away keyring.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
exec bash scripts/run-tests.sh "$@"
