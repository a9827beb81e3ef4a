#!/usr/bin/env bash
# Regenerates the README pictures in docs/ (the marketing series, English, drawn at twice the
# size so they stay sharp on high-density screens) from a fresh build.
# No display is needed; the user's settings, key and templates are not touched.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target zanifa
env -u DISPLAY -u WAYLAND_DISPLAY QT_SCALE_FACTOR=2 build/app/zanifa --lang en --render-settings docs --marketing
