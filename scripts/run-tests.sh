#!/usr/bin/env bash
# Runs ctest in a private X display (Xvfb + openbox) and a private D-Bus session with an unlocked
# throw-away gnome-keyring, with a headless sway and a headless KWin beside them for the Wayland
# tests. Arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=$(mktemp -d /tmp/zanifa-test.XXXXXX)
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
export XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
export TZ=UTC LANG=C.UTF-8 LC_ALL=C.UTF-8 LANGUAGE=
unset DBUS_SESSION_BUS_ADDRESS

display=""
for n in $(seq 91 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
cleanup() {
  kill "${sway_pid:-}" 2>/dev/null || true
  stop_gnome
  # KWin writes its settings into the session's folders on the way out: let it finish first.
  if [ -n "${kwin_pid:-}" ] && kill "$kwin_pid" 2>/dev/null; then
    (sleep 5; kill -9 "$kwin_pid" 2>/dev/null) &
    local watchdog=$!
    wait "$kwin_pid" 2>/dev/null || true
    kill "$watchdog" 2>/dev/null || true
  fi
  kill "${kwin_bus_pid:-}" 2>/dev/null || true
  kill "${wm_pid:-}" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work" "${sway_dir:-}" "${kwin_dir:-}"
}
stop_gnome() {
  [ -n "${gnome_dir:-}" ] || return 0
  [ -s "$gnome_dir/shell.pid" ] && kill "$(cat "$gnome_dir/shell.pid")" 2>/dev/null || true
  [ -s "$gnome_dir/system-bus.pid" ] && kill "$(cat "$gnome_dir/system-bus.pid")" 2>/dev/null || true
  wait "${gnome_pid:-}" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
export ZANIFA_TEST_DISPLAY="$display"
DISPLAY="$display" openbox >"$work/openbox.log" 2>&1 &
wm_pid=$!

# sway refuses to run as root: as root it runs as nobody, in a runtime directory of its own that
# root's clients still reach. Only the Wayland tests are given its sockets (WAYLAND_DISPLAY set
# for everyone would move the GTK and Qt clients of the X11 tests to Wayland); they skip when
# sway did not come up.
start_sway() {
  command -v sway >/dev/null || { echo "run-tests: sway not installed, Wayland tests skip"; return; }
  sway_dir=$(mktemp -d /tmp/zanifa-sway.XXXXXX)
  chmod 0755 "$sway_dir"
  mkdir -m 0700 "$sway_dir/run"
  # A user's own binding, which Zanifa must leave alone.
  printf 'xwayland disable\nbindsym Mod4+Return nop user-terminal\n' >"$sway_dir/config"
  chmod 0644 "$sway_dir/config"
  local as=()
  if [ "$(id -u)" -eq 0 ]; then
    chown 65534:65534 "$sway_dir" "$sway_dir/run"
    as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  fi
  env -i PATH="$PATH" HOME="$sway_dir" XDG_RUNTIME_DIR="$sway_dir/run" WLR_BACKENDS=headless \
    WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman "${as[@]}" sway -c "$sway_dir/config" \
    >"$work/sway.log" 2>&1 &
  sway_pid=$!
  local sock="" wl=""
  for _ in $(seq 1 100); do
    sock=$(ls "$sway_dir"/run/sway-ipc.*.sock 2>/dev/null | head -n1 || true)
    wl=$(ls "$sway_dir/run" 2>/dev/null | grep -E '^wayland-[0-9]+$' | head -n1 || true)
    [ -n "$sock" ] && [ -n "$wl" ] && break
    sock=""
    sleep 0.05
  done
  if [ -z "$sock" ]; then
    echo "run-tests: headless sway did not start, Wayland tests skip (see below)"
    tail -n 5 "$work/sway.log" || true
    return
  fi
  export ZANIFA_TEST_WAYLAND_DISPLAY="$sway_dir/run/$wl" ZANIFA_TEST_SWAYSOCK="$sock"
}
start_sway

# A headless GNOME Shell for the tests labelled gnome, in a session bus of its own and with a
# private system bus (it ends without one for logind), our extension enabled before it starts, and
# its XWayland display (the clipboard's way to keep every type).
# ZANIFA_TEST_GNOME=0 leaves it out; the tests then skip.
start_gnome() {
  [ "${ZANIFA_TEST_GNOME:-1}" != 0 ] || { echo "run-tests: ZANIFA_TEST_GNOME=0, GNOME tests skip"; return; }
  command -v gnome-shell >/dev/null || { echo "run-tests: gnome-shell not installed, GNOME tests skip"; return; }
  local extension="$root/build/desktop/gnome/extension/zanifa@zanifa.app"
  [ -f "$extension/metadata.json" ] || { echo "run-tests: extension not built, GNOME tests skip"; return; }
  gnome_dir="$work/gnome"
  local data="$gnome_dir/data/gnome-shell/extensions"
  mkdir -p "$gnome_dir/home" "$gnome_dir/config" "$gnome_dir/cache" "$gnome_dir/state" "$data"
  mkdir -m 0700 "$gnome_dir/run"
  cp -r "$extension" "$data/"
  cp -r "$root/tests/desktop/gnome-session" "$data/zanifa-test-session@zanifa.app"
  dbus-daemon --session --address="unix:path=$gnome_dir/system-bus" --fork \
    --print-pid=3 3>"$gnome_dir/system-bus.pid" >/dev/null 2>>"$work/gnome-shell.log"
  env -i PATH="$PATH" HOME="$gnome_dir/home" XDG_CONFIG_HOME="$gnome_dir/config" \
    XDG_DATA_HOME="$gnome_dir/data" XDG_CACHE_HOME="$gnome_dir/cache" XDG_STATE_HOME="$gnome_dir/state" \
    XDG_RUNTIME_DIR="$gnome_dir/run" LANG=C.UTF-8 DBUS_SYSTEM_BUS_ADDRESS="unix:path=$gnome_dir/system-bus" \
    dbus-run-session -- bash -c '
      echo "$DBUS_SESSION_BUS_ADDRESS" >"$0/session-bus"
      gsettings set org.gnome.shell disable-user-extensions false
      gsettings set org.gnome.shell enabled-extensions "[\"zanifa@zanifa.app\", \"zanifa-test-session@zanifa.app\"]"
      echo $$ >"$0/shell.pid"
      exec gnome-shell --headless --wayland --virtual-monitor 1280x800' "$gnome_dir" \
    >"$work/gnome-shell.log" 2>&1 &
  gnome_pid=$!
  local started=$(date +%s%N)
  for _ in $(seq 1 300); do
    [ -e "$gnome_dir/run/zanifa-shell-ready" ] && [ -S "$gnome_dir/run/wayland-0" ] && break
    kill -0 "$gnome_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ ! -e "$gnome_dir/run/zanifa-shell-ready" ]; then
    echo "run-tests: headless GNOME Shell did not start, GNOME tests skip (see below)"
    tail -n 5 "$work/gnome-shell.log" || true
    stop_gnome
    return
  fi
  echo "run-tests: GNOME Shell up in $(( ($(date +%s%N) - started) / 1000000 )) ms"
  export ZANIFA_TEST_GNOME_BUS="$(cat "$gnome_dir/session-bus")"
  export ZANIFA_TEST_GNOME_WAYLAND_DISPLAY="$gnome_dir/run/wayland-0"
  # The ready file names the shell's XWayland display and its key.
  ZANIFA_TEST_GNOME_DISPLAY=$(sed -n 's/^DISPLAY=//p' "$gnome_dir/run/zanifa-shell-ready")
  ZANIFA_TEST_GNOME_XAUTHORITY=$(sed -n 's/^XAUTHORITY=//p' "$gnome_dir/run/zanifa-shell-ready")
  export ZANIFA_TEST_GNOME_DISPLAY ZANIFA_TEST_GNOME_XAUTHORITY
}
start_gnome
# KWin with its own session bus (kglobalaccel and scripting live on it), for the tests labelled
# kwin, which skip when it did not come up. The installed binary carries file capabilities that a
# container refuses to execute; a plain copy runs, and it must keep the name kwin_wayland.
start_kwin() {
  local bin
  bin=$(command -v kwin_wayland) || { echo "run-tests: kwin_wayland not installed, KWin tests skip"; return; }
  kwin_dir=$(mktemp -d /tmp/zanifa-kwin.XXXXXX)
  cp "$bin" "$kwin_dir/kwin_wayland"
  local bus
  bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1) || {
    echo "run-tests: no D-Bus daemon for KWin, KWin tests skip"; return; }
  local address=${bus%%$'\n'*}
  kwin_bus_pid=${bus##*$'\n'}
  local socket="zanifa-kwin-$$"
  # KWin lets a program type (fake input) only when an installed desktop entry names it, as
  # `cmake --install` does for Zanifa: entries for the program and the test binaries that type,
  # in place before KWin reads them.
  local apps="$XDG_DATA_HOME/applications" bin
  mkdir -p "$apps"
  for bin in "$root/build/app/zanifa" "$root/build/tests/desktop/kwin/kwin_tests" \
             "$root/build/tests/desktop/kwin/kwin_keyboard"; do
    printf '[Desktop Entry]\nType=Application\nName=%s\nExec=%s\nNoDisplay=true\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n' \
      "${bin##*/}" "$bin" >"$apps/zanifa-test-${bin##*/}.desktop"
  done
  env -u DISPLAY -u WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS="$address" KWIN_COMPOSE=Q \
    "$kwin_dir/kwin_wayland" --virtual --socket "$socket" >"$work/kwin.log" 2>&1 &
  kwin_pid=$!
  local up=""
  for _ in $(seq 1 200); do
    if [ -S "$XDG_RUNTIME_DIR/$socket" ] && dbus-send --bus="$address" --print-reply --dest=org.freedesktop.DBus \
        / org.freedesktop.DBus.NameHasOwner string:org.kde.kglobalaccel 2>/dev/null | grep -q true; then
      up=1; break
    fi
    kill -0 "$kwin_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "$up" ]; then
    echo "run-tests: headless KWin did not start, KWin tests skip (see below)"
    tail -n 5 "$work/kwin.log" || true
    return
  fi
  export ZANIFA_TEST_KWIN_WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/$socket" ZANIFA_TEST_KWIN_DBUS="$address"
}
start_kwin

jobs=$(nproc)
dbus-run-session -- bash -c '
  printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
  # The accessibility bus up before the first test: programs that start together would race for
  # its activation, and libatspi aborts a program that loses.
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.a11y.Bus.GetAddress >/dev/null 2>&1 || true
  cd "$0/build" && ctest --output-on-failure -j "$1" "${@:2}"
' "$root" "$jobs" "$@"
