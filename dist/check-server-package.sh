#!/usr/bin/env bash
# Checks a built Debian package of the world table's server: its contents and
# dependencies (nothing of the desktop's), its maintainer scripts, manual
# page, systemd unit and lintian, then runs the server from the package
# unpacked into a scratch root: a campaign recorded by the game's package is
# sent, taken (201) and found in the table.
# With QV_INSTALL_PACKAGE=1 (CI, as root) it also installs the package, runs
# /usr/games/quorvane-server as an unprivileged user on a free port and a
# scratch database, sends the run again, and removes the package.
#   dist/check-server-package.sh SERVER.deb GAME.deb
set -euo pipefail
deb=$(readlink -f "${1:?usage: check-server-package.sh SERVER.deb GAME.deb}")
game_deb=$(readlink -f "${2:?usage: check-server-package.sh SERVER.deb GAME.deb}")
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
server_pid=
cleanup() {
  [[ -z $server_pid ]] || kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source-path=SCRIPTDIR source=check-common.sh
source "$src/dist/check-common.sh"

echo "== contents"
dpkg-deb -c "$deb" | tee "$work/contents" | awk '{print $1, $6, $7, $8}'
executable() { grep -qE "^-rwxr-xr-x .*[[:space:]]\./$1$" "$work/contents"; }
for f in usr/games/quorvane-server usr/libexec/quorvane-server/quorvane-verify; do
  executable "$f" || fail "$f is not in the package as a program"
done
for f in usr/share/games/quorvane-server/qorvan.spr usr/share/games/quorvane-server/qorvan.scn \
  usr/lib/systemd/system/quorvane-server.service usr/share/man/man6/quorvane-server.6.gz \
  usr/share/doc/quorvane-server/copyright usr/share/doc/quorvane-server/changelog.gz; do
  listed "$f" || fail "$f is not in the package"
done
only_under_usr
grep -qE 'sqlite|/var/' "$work/contents" && fail "a database or /var is in the package"
# The game's own files stay the game's package's: both install side by side.
dpkg-deb -c "$game_deb" | awk '$1 !~ /^d/ {print $6}' | sort >"$work/game-files"
awk '$1 !~ /^d/ {print $6}' "$work/contents" | sort >"$work/server-files"
shared=$(comm -12 "$work/game-files" "$work/server-files")
[[ -z $shared ]] || fail "files in both packages: $shared"

echo "== control"
dpkg-deb -f "$deb"
[[ $(dpkg-deb -f "$deb" Package) == quorvane-server ]] || fail "the package is not quorvane-server"
version=$(dpkg-deb -f "$deb" Version)
[[ $version == $(dpkg-deb -f "$game_deb" Version) ]] || fail "not the game's version $version"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libsqlite3 libpqxx libcpp-httplib libssl3 libstdc++6 libc6; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
for lib in libsdl2 libcurl quorvane,; do
  [[ "$depends," != *"$lib"* ]] || fail "Depends has ${lib%,}, which the server does not need: $depends"
done
dpkg-deb -e "$deb" "$work/control"
for script in postinst prerm postrm; do
  [[ -x $work/control/$script ]] || fail "no $script"
  sh -n "$work/control/$script" || fail "$script does not parse"
done
# Installing leaves the service off: nothing in the scripts enables or
# starts it on a first install.
grep -vE '^[[:space:]]*#' "$work/control/postinst" |
  grep -E 'systemctl +(enable|start)|deb-systemd-invoke +(start|restart)' &&
  fail "postinst enables or starts the service"

apt_would_install quorvane-server
grep -qE '^Inst (libsdl2|quorvane) ' "$work/apt.log" && fail "apt would install the desktop's: $(cat "$work/apt.log")"

root="$work/root"
dpkg -x "$deb" "$root"
share="$root/usr/share"
zcat "$share/doc/quorvane-server/changelog.gz" | head -n1 | grep -q "^quorvane-server ($version) " ||
  fail "the changelog's newest entry is not quorvane-server $version"
for f in qorvan.spr qorvan.scn; do
  cmp -s "$share/games/quorvane-server/$f" <(dpkg-deb --fsys-tarfile "$game_deb" |
    tar -xOf - "./usr/share/games/quorvane/$f") || fail "$f differs from the game's"
done

echo "== manual page"
man_pages_clean "$src/dist/quorvane-server.6" "$share/man/man6/quorvane-server.6.gz"
whatis=$(lexgrog "$share/man/man6/quorvane-server.6.gz" || true)
[[ $whatis == *"quorvane-server - "* ]] || fail "the page's NAME: $whatis"
zcat "$share/man/man6/quorvane-server.6.gz" | grep -q 'systemctl enable' ||
  fail "the page does not say how to run the service"

echo "== systemd unit"
unit="$root/usr/lib/systemd/system/quorvane-server.service"
cat "$unit"
value() { sed -n "s/^$1=//p" "$unit"; }
exec_start=$(value ExecStart)
[[ $exec_start == "/usr/games/quorvane-server --listen \${QUORVANE_LISTEN} --db %S/quorvane-server/world.sqlite \$QUORVANE_OPTIONS" ]] ||
  fail "ExecStart=$exec_start"
[[ $(value Environment) == *QUORVANE_LISTEN=127.0.0.1:8080* ]] || fail "not on 127.0.0.1:8080 by default"
[[ $(value DynamicUser) == yes ]] || fail "not a user of its own"
[[ $(value StateDirectory) == quorvane-server ]] || fail "its state is not /var/lib/quorvane-server"
[[ $(value WantedBy) == multi-user.target ]] || fail "WantedBy=$(value WantedBy)"
# systemd's own reading of the unit, the program being the unpacked one.
mkdir -p "$work/units"
sed "s|^ExecStart=/|ExecStart=$root/|" "$unit" >"$work/units/quorvane-server.service"
systemd-analyze verify --man=no "$work/units/quorvane-server.service" || fail "systemd-analyze verify"
# The sandbox keeps the exposure systemd rates at 2.0 or less (1.4 now).
systemd-analyze security --offline=yes --threshold=20 "$unit" | tail -n1 ||
  fail "systemd-analyze security: the service is exposed beyond 2.0"

echo "== lintian"
# The one note lintian gives, the service having no init.d script, is left:
# the package is for systemd, which policy does not ask to pair with one.
lintian --fail-on error,warning --info "$deb" || fail "lintian reported errors or warnings"

# A campaign recorded headless by the game's package: wave 1 won with a
# score of 3, the name entered, then quit.
game_root="$work/game"
dpkg -x "$game_deb" "$game_root"
printf '%s\n' '5 press 1' '7.7 press lctrl' '+0.6 press lctrl' '+0.6 press lctrl' '+0.6 press lctrl' \
  '+0.6 press lctrl' '40 press rctrl' '41 type Ann' '42 press enter' '43.5 press space' '45 press 3' \
  >"$work/keys.txt"
mkdir -p "$work/player"
(cd / && env -u XDG_DATA_HOME HOME="$work/player" "$game_root/usr/games/quorvane" --headless --no-sound \
  --script "$work/keys.txt" --record "$work/run.replay") >"$work/record.log" 2>&1 ||
  fail "the game could not record a run: $(cat "$work/record.log")"
chmod 644 "$work/run.replay" 2>/dev/null || true

# Starts the server at $1 as the user $2 (or "" for this one) on a free port
# and a fresh database in $3, sends the run, checks the answer and the table,
# and stops it.
serve_and_send() {
  local program=$1 user=$2 dir=$3 as=()
  mkdir -p "$dir"
  if [[ -n $user ]]; then
    chmod 711 "$work"
    chown "$user" "$dir"
    as=(setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups --)
  fi
  (cd / && exec env -i PATH=/usr/bin:/bin "${as[@]}" "$program" --listen 127.0.0.1:0 \
    --db "$dir/world.sqlite") 2>"$work/server.log" &
  server_pid=$!
  local port= i
  for ((i = 0; i < 100; i++)); do
    port=$(sed -n 's|.*http://127\.0\.0\.1:\([0-9]*\)/ (.*|\1|p' "$work/server.log" | head -n1)
    [[ -z $port ]] || break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [[ -z $port ]]; then
    fail "$program did not start: $(cat "$work/server.log")"
    server_pid=
    return
  fi
  local status
  status=$(curl -s -o "$work/answer.json" -w '%{http_code}' -H 'Content-Type: text/plain' \
    --data-binary @"$work/run.replay" "http://127.0.0.1:$port/api/runs?name=Ann") || status=none
  [[ $status == 201 ]] || fail "sending the run: $status $(cat "$work/answer.json" 2>/dev/null)"
  grep -q '"score":3' "$work/answer.json" || fail "not a score of 3: $(cat "$work/answer.json")"
  curl -sf "http://127.0.0.1:$port/api/table" >"$work/table.json" || fail "no table"
  grep -qE '"name":"Ann"' "$work/table.json" && grep -qE '"score":3' "$work/table.json" ||
    fail "the run is not in the table: $(cat "$work/table.json")"
  [[ -s $dir/world.sqlite ]] || fail "no database in $dir"
  kill -TERM "$server_pid"
  status=0
  wait "$server_pid" || status=$?
  server_pid=
  [[ $status == 0 ]] || fail "$program ended with status $status on SIGTERM: $(cat "$work/server.log")"
}

echo "== a run sent to the server of the unpacked package"
serve_and_send "$root/usr/games/quorvane-server" "" "$work/db"

# The installed server: its version, its unit as systemd reads it, a run
# sent to it as an unprivileged user, and nothing left once purged.
serve_installed() {
  /usr/games/quorvane-server --version | head -n1 | grep -q "^quorvane-server $version$" ||
    fail "/usr/games/quorvane-server --version"
  systemd-analyze verify /usr/lib/systemd/system/quorvane-server.service ||
    fail "systemd-analyze verify of the installed unit"
  serve_and_send /usr/games/quorvane-server nobody "$work/installed-db"
  if ! ((had)); then
    apt-get purge -y quorvane-server >>"$work/install.log" 2>&1 || fail "apt cannot remove it"
    [[ ! -e /usr/games/quorvane-server && ! -e /usr/lib/systemd/system/quorvane-server.service ]] ||
      fail "files left after removing it"
  fi
}

echo "== installed, run as an unprivileged user"
check_installed quorvane-server serve_installed

finish "the server's package passed every check"
