#!/usr/bin/env bash
# The Debian package from end to end, as on a fresh machine: build it, check it with
# lintian (no errors), install it with apt, run the installed programs through the set-up
# guide's commands with the installed sample configuration and door script, read the
# manual page, remove the package and see that nothing is left.
# Not part of the default ctest (it installs system-wide); CI runs it on its own.
# Needs root or sudo and apt; installs dpkg-dev, lintian and man-db when they are missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
tools/install-deps dpkg-dev lintian man-db

deb=$(tools/package | tail -n 1)
echo "package: $deb"

report=$(lintian --fail-on none "$deb" 2>/dev/null)
echo "$report"
if grep -q '^E:' <<<"$report"; then
  echo "FAIL: lintian reports errors" >&2
  exit 1
fi

$sudo apt-get install -y -qq "./$deb" >/dev/null
for program in nexaverse nexin nexout nexstat; do
  [[ $(command -v "$program") == "/usr/bin/$program" ]] || {
    echo "FAIL: $program is not installed in /usr/bin" >&2
    exit 1
  }
done
/usr/bin/nexin --version
[[ -s /usr/share/nexaverse/NEXADIAL.COM ]] || {
  echo "FAIL: the dial program is not installed in /usr/share/nexaverse" >&2
  exit 1
}
man -P cat nexin | grep -q LINTEL_CHARSET || {
  echo "FAIL: man nexin" >&2
  exit 1
}
man -P cat nexaverse | grep -q NEXAVERSE_BUSY_WAIT || {
  echo "FAIL: man nexaverse" >&2
  exit 1
}
bash tests/guide/guide_test.sh /usr/bin /usr/share/doc/nexaverse/examples /usr/share/man/man1

$sudo apt-get remove -y -qq nexaverse >/dev/null
if dpkg-query -W -f='${Status}' nexaverse 2>/dev/null | grep -q installed ||
  [[ -e /usr/bin/nexin || -e /usr/bin/nexaverse || -e /usr/share/doc/nexaverse || -e /usr/share/nexaverse ||
  -e /usr/share/man/man1/nexin.1.gz ]]; then
  echo "FAIL: the package left files behind" >&2
  exit 1
fi
echo "package check: all passed"
