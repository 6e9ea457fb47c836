#!/usr/bin/env bash
# Fetches the Debian source packages the browser build compiles from source
# (adplug for its Nuked OPL core, zlib and libpng for the PNG writer) into
# $1/src, through a private apt configuration under $1/apt: the system's own
# sources and state are left alone.
set -euo pipefail
out=$(realpath -m "${1:?usage: web_sources.sh OUTDIR}")
packages=(adplug zlib libpng1.6)
mkdir -p "$out/src"
done_all=1
for p in "${packages[@]}"; do [ -e "$out/src/$p.stamp" ] || done_all=0; done
[ "$done_all" = 1 ] && exit 0

apt_dir="$out/apt"
mkdir -p "$apt_dir"/{lists/partial,archives/partial,parts,prefs}
cat > "$apt_dir/sources.list" <<LIST
deb-src http://deb.debian.org/debian bookworm main
LIST
cat > "$apt_dir/apt.conf" <<CONF
Dir::State "$apt_dir";
Dir::State::Lists "$apt_dir/lists";
Dir::State::status "/var/lib/dpkg/status";
Dir::Cache "$apt_dir";
Dir::Cache::Archives "$apt_dir/archives";
Dir::Etc::SourceList "$apt_dir/sources.list";
Dir::Etc::SourceParts "$apt_dir/parts";
Dir::Etc::Preferences "$apt_dir/prefs/none";
Dir::Etc::PreferencesParts "$apt_dir/prefs";
APT::Sandbox::User "root";
CONF
export APT_CONFIG="$apt_dir/apt.conf"
apt-get -q update
cd "$out/src"
for p in "${packages[@]}"; do
  [ -e "$p.stamp" ] && continue
  apt-get -q source --only-source "$p"
  touch "$p.stamp"
done
