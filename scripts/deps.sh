#!/usr/bin/env bash
# Installs the Debian 12 packages Zanifa builds, runs and tests with.
set -euo pipefail
packages=(
  cmake g++ make pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev libcurl4-openssl-dev nlohmann-json3-dev libsecret-1-dev libglib2.0-dev
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 libgl-dev qt6-translations-l10n
  libx11-dev libxi-dev libxtst-dev libxres-dev libxcb1-dev libxcb-xfixes0-dev libatspi2.0-dev
  libwayland-dev wayland-protocols libxkbcommon-dev qt6-wayland sway foot wl-clipboard grim
  kwin-wayland gnome-shell
  xvfb xauth openbox xdotool xclip zenity xterm x11-xserver-utils xinput gnome-keyring dbus dbus-x11 libsecret-tools
  fonts-noto-core fonts-noto-color-emoji imagemagick openssl ca-certificates python3
  dpkg-dev file lintian
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
