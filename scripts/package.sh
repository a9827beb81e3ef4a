#!/usr/bin/env bash
# Builds the Debian package build/zanifa_<version>_<arch>.deb (installs what is needed first).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
cd build
cpack -G DEB
