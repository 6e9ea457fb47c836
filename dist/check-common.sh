# shellcheck shell=bash disable=SC2154
# What the package checks share, sourced by them once $deb and $work are set:
# the count of failed checks, the package's listing, apt, the manual pages,
# the installed run and the verdict.

failures=0
had=0 # check_installed: whether the package was installed before
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Whether the listing in $work/contents (dpkg-deb -c) holds the path $1.
listed() { grep -qE "[[:space:]]\./$1( |$)" "$work/contents"; }

# Nothing of the listing lies outside /usr.
only_under_usr() {
  local outside
  outside=$(awk '$6 != "./" && $6 !~ /^\.\/usr\// {print $6}' "$work/contents")
  [[ -z $outside ]] || fail "files outside /usr: $outside"
}

# What `apt install ./PACKAGE.deb` would do, without doing it: it installs
# the package named $1. The answer stays in $work/apt.log.
apt_would_install() {
  apt-get install --simulate "$deb" >"$work/apt.log" 2>&1 || fail "apt cannot install it: $(cat "$work/apt.log")"
  grep -q "^Inst $1 " "$work/apt.log" || fail "apt would not install it: $(cat "$work/apt.log")"
}

# man reads each page given without a warning.
man_pages_clean() {
  local page warnings
  for page in "$@"; do
    warnings=$(LC_ALL=C.UTF-8 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man $page"
    [[ -z $warnings ]] || fail "man --warnings $page: $warnings"
  done
}

# With QV_INSTALL_PACKAGE=1, installs the package (named $1) with apt and runs
# the function $2, with $had 1 when it was installed before; else skips.
check_installed() {
  if [[ ${QV_INSTALL_PACKAGE:-} != 1 ]]; then
    echo "skipped (QV_INSTALL_PACKAGE=1 installs it)"
    return
  fi
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed" && had=1 || had=0
  if apt-get install -y --no-install-recommends "$deb" >"$work/install.log" 2>&1; then
    "$2"
  else
    fail "apt cannot install it: $(cat "$work/install.log")"
  fi
}

# Ends the check: the count of failures, or $1 when there were none.
finish() {
  if ((failures)); then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "$1"
}
