#!/usr/bin/env bash
# Installs what is needed, builds, and starts Zanifa in the background.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
if [ ! -x build/app/zanifa ]; then
  echo "The desktop program is not part of this build yet." >&2
  exit 1
fi
nohup build/app/zanifa >/dev/null 2>&1 &
echo "Zanifa started (pid $!)."
