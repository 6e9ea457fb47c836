#!/usr/bin/env bash
# Checks a built Debian package of the game: its contents and dependencies,
# its metadata (desktop entry, AppStream, manual page, lintian), whether apt
# would install it, then plays a lost wave headless from the package unpacked
# into a scratch root and makes sure the high-score file lands in the
# player's folder, not in the root.
# With QV_INSTALL_PACKAGE=1 (CI, as root) it also installs the package, plays
# from a folder without data files through /usr/games/quorvane, and removes it.
#   dist/check-package.sh PACKAGE.deb
set -euo pipefail
deb=$(readlink -f "${1:?usage: check-package.sh PACKAGE.deb}")
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source-path=SCRIPTDIR source=check-common.sh
source "$src/dist/check-common.sh"

echo "== contents"
dpkg-deb -c "$deb" | tee "$work/contents" | awk '{print $6, $7, $8}'
for f in usr/games/quorvane usr/games/quorvane-launch \
  usr/share/games/quorvane/qorvan.spr usr/share/games/quorvane/qorvan.scn \
  usr/share/applications/quorvane.desktop usr/share/metainfo/org.quorvane.Quorvane.metainfo.xml \
  usr/share/man/man6/quorvane.6.gz usr/share/man/man6/quorvane-launch.6.gz \
  usr/share/doc/quorvane/copyright usr/share/doc/quorvane/changelog.gz; do
  listed "$f" || fail "$f is not in the package"
done
for s in 16 32 48 64 128 256; do
  listed "usr/share/icons/hicolor/${s}x${s}/apps/quorvane.png" || fail "no ${s}x${s} icon"
done
only_under_usr
grep -q 'qorvan\.hi' "$work/contents" && fail "a high-score file is in the package"

echo "== control"
dpkg-deb -f "$deb"
version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libsdl2 libpng16 libadplug libstdc++6 libc6; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done

apt_would_install quorvane

root="$work/root"
dpkg -x "$deb" "$root"
share="$root/usr/share"
zcat "$share/doc/quorvane/changelog.gz" | head -n1 | grep -q "^quorvane ($version) " ||
  fail "the changelog's newest entry is not $version"

echo "== icons"
for s in 16 32 48 64 128 256; do
  icon="$share/icons/hicolor/${s}x${s}/apps/quorvane.png"
  file -b "$icon" | grep -q "PNG image data, $s x $s," || fail "$icon: $(file -b "$icon")"
done

echo "== desktop entry"
entry="$share/applications/quorvane.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[[ $exec_line == /usr/games/quorvane ]] || fail "Exec=$exec_line"
[[ -x "$root$exec_line" ]] || fail "the desktop entry's $exec_line is not in the package"

echo "== AppStream"
metainfo="$share/metainfo/org.quorvane.Quorvane.metainfo.xml"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n1)
[[ $release == "$version" ]] || fail "the newest release ($release) is not the package's $version"

echo "== manual page"
man_pages_clean "$src/dist/quorvane.6" "$share/man/man6/quorvane.6.gz" "$share/man/man6/quorvane-launch.6.gz"
whatis=$(lexgrog "$share/man/man6/quorvane.6.gz" || true)
[[ $whatis == *quorvane-launch* ]] || fail "the page's NAME lacks the launcher: $whatis"

echo "== lintian"
lintian --fail-on error --info "$deb" || fail "lintian reported errors"

echo "== a lost wave, played from the unpacked package"
# Lose the first wave by standing still, go on past the end screen, dismiss
# the high scores, quit from the title.
printf '1 press 1\n25 press lctrl\n27 press space\n29 press 3\n' >"$work/keys.txt"
# Started from a folder without data files, by the program and by the old
# launcher. The first player's folder still links to the data of an older
# install: the program links it to the data of the install it belongs to.
home="$work/home"
mkdir -p "$work/old" "$home/.local/share/quorvane"
cp "$root/usr/share/games/quorvane/qorvan.scn" "$work/old/"
ln -s "$work/old/qorvan.scn" "$home/.local/share/quorvane/qorvan.scn"
for xdg in "" "$work/xdg"; do
  folder=${xdg:-$home/.local/share}/quorvane
  if [[ -n $xdg ]]; then env=(XDG_DATA_HOME="$xdg"); else env=(-u XDG_DATA_HOME); fi
  command=$root/usr/games/quorvane
  [[ -z $xdg ]] || command=$root/usr/games/quorvane-launch
  status=0
  (cd / && env "${env[@]}" HOME="$home" "$command" --headless --no-sound --script "$work/keys.txt" \
    --until 60) >"$work/run.log" 2>&1 || status=$?
  [[ $status == 0 ]] || fail "the run ended with status $status: $(cat "$work/run.log")"
  grep -q "Hope you enjoyed Quorvane!" "$work/run.log" || fail "no closing lines: $(cat "$work/run.log")"
  size=$(stat -c %s "$folder/qorvan.hi" 2>/dev/null || echo none)
  [[ $size == 120 ]] || fail "$folder/qorvan.hi: $size bytes, not 120"
  for f in qorvan.spr qorvan.scn; do
    [[ $(readlink -f "$folder/$f") == "$root/usr/share/games/quorvane/$f" ]] ||
      fail "$folder/$f does not lead to the unpacked data"
  done
done
found=$(find "$root" -name 'qorvan.hi*')
[[ -z $found ]] || fail "high-score files in the unpacked root: $found"

# Played through /usr/games/quorvane from a folder without data files; the
# table goes to the player's folder.
play_installed() {
  mkdir -p "$work/elsewhere" "$work/home2"
  cp "$work/keys.txt" "$work/elsewhere/"
  status=0
  (cd "$work/elsewhere" && env -u XDG_DATA_HOME HOME="$work/home2" /usr/games/quorvane --headless \
    --no-sound --script keys.txt --until 60) >"$work/run.log" 2>&1 || status=$?
  [[ $status == 0 ]] || fail "/usr/games/quorvane ended with status $status: $(cat "$work/run.log")"
  folder=$work/home2/.local/share/quorvane
  [[ $(stat -c %s "$folder/qorvan.hi" 2>/dev/null) == 120 ]] || fail "no table in $folder"
  [[ $(readlink -f "$folder/qorvan.spr") == /usr/share/games/quorvane/qorvan.spr ]] ||
    fail "$folder/qorvan.spr does not lead to the installed data"
  [[ ! -e $work/elsewhere/qorvan.hi ]] || fail "a table in the folder it was started from"
  ((had)) || apt-get remove -y quorvane >>"$work/install.log" 2>&1 || fail "apt cannot remove it"
}

echo "== installed, started from a folder without data files"
check_installed quorvane play_installed

finish "the package passed every check"
