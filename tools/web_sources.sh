#!/usr/bin/env bash
# Fetches the Debian source packages the browser build compiles from source
# (adplug for its Nuked OPL core, zlib and libpng for the PNG writer) into
# $1/src, through a private apt configuration under $1/apt: the system's own
# sources and state are left alone. The source list is the machine's own
# archives (their URIs and release, from apt's sources.list and
# sources.list.d, one-line and deb822 alike), so that a builder behind
# another mirror or a proxy fetches from where its packages come from.
#   web_sources.sh OUTDIR     fetch
#   web_sources.sh --list     print the source list it would use
# QV_APT_ETC (default /etc/apt) and QV_RELEASE (default the os-release
# codename) say which sources and which release.
set -euo pipefail

# The deb-src lines of the machine's archives of `release`: each entry of
# type deb whose suite is the release, with its URI, components and keyring.
source_list() {
  local etc=${QV_APT_ETC:-/etc/apt} release=${QV_RELEASE:-}
  if [ -z "$release" ] && [ -r /etc/os-release ]; then
    release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  fi
  [ -n "$release" ] || { echo "web_sources.sh: no release codename in /etc/os-release (set QV_RELEASE)" >&2; return 1; }
  local files=()
  [ -f "$etc/sources.list" ] && files+=("$etc/sources.list")
  local f
  for f in "$etc"/sources.list.d/*.list "$etc"/sources.list.d/*.sources; do
    [ -f "$f" ] && files+=("$f")
  done
  local list
  list=$(for f in ${files[@]+"${files[@]}"}; do
    case $f in
      *.sources) awk -v release="$release" -f - "$f" <<'AWK' ;;
# deb822: stanzas of "Field: value" lines, continued by indented lines.
function flush() {
  if (fields["types"] ~ /(^| )deb( |$)/ && tolower(fields["enabled"]) != "no") {
    opts = ""
    if (fields["signed-by"] != "" && fields["signed-by"] !~ / /) opts = "signed-by=" fields["signed-by"]
    if (tolower(fields["trusted"]) == "yes") opts = opts (opts ? " " : "") "trusted=yes"
    if (opts != "") opts = "[" opts "] "
    n = split(fields["uris"], uris, " "); m = split(fields["suites"], suites, " ")
    for (i = 1; i <= n; i++) for (j = 1; j <= m; j++)
      if (suites[j] == release) print "deb-src " opts uris[i] " " suites[j] " " fields["components"]
  }
  delete fields; key = ""
}
/^[ \t]*#/ { next }
/^[ \t]*$/ { flush(); next }
/^[ \t]/ { if (key != "") fields[key] = fields[key] " " $0; next }
{
  key = tolower(substr($0, 1, index($0, ":") - 1)); value = substr($0, index($0, ":") + 1)
  gsub(/^[ \t]+|[ \t]+$/, "", value); fields[key] = value
}
END { flush() }
AWK
      *) awk -v release="$release" '
# One-line: deb [options] URI SUITE COMPONENT...
$1 == "deb" {
  opts = ""; i = 2
  if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) { opts = opts $i " "; i++ } opts = opts $i " "; i++ }
  if ($(i + 1) != release) next
  line = "deb-src " opts $i " " $(i + 1)
  for (k = i + 2; k <= NF && $k !~ /^#/; k++) line = line " " $k
  print line
}' "$f" ;;
    esac
  done | awk '!seen[$0]++')
  [ -n "$list" ] || {
    echo "web_sources.sh: no apt source of release $release in $etc/sources.list or $etc/sources.list.d" >&2
    return 1
  }
  printf '%s\n' "$list"
}

if [ "${1:-}" = --list ]; then
  source_list
  exit
fi
out=$(realpath -m "${1:?usage: web_sources.sh OUTDIR | --list}")
packages=(adplug zlib libpng1.6)
mkdir -p "$out/src"
done_all=1
for p in "${packages[@]}"; do [ -e "$out/src/$p.stamp" ] || done_all=0; done
[ "$done_all" = 1 ] && exit 0

apt_dir="$out/apt"
mkdir -p "$apt_dir"/{lists/partial,archives/partial,parts,prefs}
source_list > "$apt_dir/sources.list"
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
