#!/usr/bin/env bash
# Usage: deb_test.sh BUILD_DIR VERSION. Exit 77 (skipped) where there is no dpkg at all.
set -euo pipefail
build=$1
version=$2
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "no $tool: not a Debian system"; exit 77; }
done
command -v lintian >/dev/null || { echo "lintian is missing: bash scripts/deps.sh"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A folder of its own, so a package made by hand in the build folder is never touched.
if ! (cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1); then
  cat "$work/cpack.log"
  exit 1
fi
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "expected one package, got: ${debs[*]}"; exit 1; }
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "zanifa_${version}_${arch}.deb" ] || fail "file name $(basename "$deb")"

dpkg-deb -I "$deb"
[ "$(dpkg-deb -f "$deb" Package)" = zanifa ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "architecture"
depends=$(dpkg-deb -f "$deb" Depends)
# Found by dpkg-shlibdeps from the binaries, plus the platform plugins Qt loads at run time.
for dep in libc6 "libstdc\\+\\+6" libqt6core6 libqt6widgets6 libqt6network6 libqt6svg6 libicu[0-9]+ libcurl4 \
           libsecret-1-0 libx11-6 libxi6 libxtst6 libatspi2.0-0 qt6-qpa-plugins qt6-wayland; do
  grep -Eq "(^|, )${dep}( |,|$)" <<<"$depends" || fail "Depends lacks $dep: $depends"
done

dpkg -x "$deb" "$work/root"
for f in usr/bin/zanifa usr/libexec/zanifa/zanifa-guard; do
  [ -x "$work/root/$f" ] || fail "$f missing or not executable"
  file -b "$work/root/$f" | grep -q ", stripped" || fail "$f is not stripped"
done
for f in usr/share/applications/app.zanifa.Zanifa.desktop usr/share/icons/hicolor/scalable/apps/app.zanifa.Zanifa.svg \
         usr/share/metainfo/app.zanifa.Zanifa.metainfo.xml usr/share/doc/zanifa/copyright \
         usr/share/doc/zanifa/changelog.gz usr/share/man/man1/zanifa.1.gz; do
  [ -s "$work/root/$f" ] || fail "$f missing"
done
outside=$(cd "$work/root" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$outside" ] || fail "files outside /usr: $outside"
grep -q "^Exec=/usr/bin/zanifa$" "$work/root/usr/share/applications/app.zanifa.Zanifa.desktop" || fail "desktop Exec"
grep -q "<release version=\"$version\"" "$work/root/usr/share/metainfo/app.zanifa.Zanifa.metainfo.xml" ||
  fail "AppStream release version"

# The packaged program itself, from the scratch root, with no display and its own settings.
if ! env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS XDG_CONFIG_HOME="$work/config" \
     XDG_STATE_HOME="$work/state" "$work/root/usr/bin/zanifa" --selftest >"$work/selftest.log" 2>&1; then
  tail -20 "$work/selftest.log"
  fail "the packaged zanifa --selftest"
fi

# Every dependency can be met here (a simulation: nothing is installed).
if command -v apt-get >/dev/null; then
  apt-get -s install "$deb" >"$work/apt.log" 2>&1 && grep -q "^Conf zanifa " "$work/apt.log" ||
    { cat "$work/apt.log"; fail "apt-get cannot install the package"; }
fi

start=$(date +%s%N)
status=0
lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || status=$?
grep -v "root privileges is not recommended" "$work/lintian.log" || true
[ "$status" -eq 0 ] || fail "lintian reports errors (status $status)"
echo "lintian took $((($(date +%s%N) - start) / 1000000)) ms"

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
echo "package ok: $(basename "$deb")"
