#!/usr/bin/env bash
# Checks what a user gets: `cmake --install` under a prefix, and the Debian package built with
# CPack from the same build. Both hold the program and its manual page; the package declares the
# libraries the program links, and those are installed here. As root, with no quillbox package
# installed before, the package is installed with dpkg, tried from PATH and removed again;
# otherwise it is unpacked with dpkg-deb and tried from there.
# Usage: check_package.sh BUILD_DIR. Prints each fault and exits 1 when there is one.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
faults=0
fault() {
  echo "FAULT: $*"
  faults=$((faults + 1))
}

# Runs the program at $1 with --version and finds the page through MANPATH $2 (empty: man's own).
try_program() {
  local program=$1 manpath=$2 version page
  version=$("$program" --version) || fault "$program --version failed"
  [[ $version == "quillbox "[0-9]* ]] || fault "$program --version said '$version'"
  page=$(MANPATH=$manpath man -w quillbox 2>&1) || fault "man -w quillbox found nothing: $page"
  [[ $page == */man1/quillbox.1.gz ]] || fault "man -w quillbox gave '$page'"
  # The page must be well-formed roff: man reports its warnings on standard error.
  local warnings
  warnings=$(MANPATH=$manpath MANWIDTH=80 man --warnings quillbox 2>&1 >/dev/null || true)
  [[ -z $warnings ]] || fault "the manual page has warnings: $warnings"
  MANPATH=$manpath MANWIDTH=80 man quillbox 2>/dev/null | grep -q "messages" || fault "the manual page does not show"
}

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
[[ -x $prefix/bin/quillbox ]] || fault "cmake --install put no bin/quillbox under the prefix"
[[ -f $prefix/share/man/man1/quillbox.1.gz ]] || fault "cmake --install put no share/man/man1/quillbox.1.gz"
try_program "$prefix/bin/quillbox" "$prefix/share/man"

(cd "$work" && cpack -G DEB -B "$work/deb" --config "$build/CPackConfig.cmake" >/dev/null)
deb=$(ls "$work"/deb/quillbox_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libsmbclient libasound2; do
  [[ $depends == *"$library"* ]] || fault "the package does not depend on $library: '$depends'"
done
# Every dependency is a package name this machine has installed.
while read -r name; do
  dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed" || fault "dependency $name is not installed here"
done < <(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (|].*//' | grep .)
contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/quillbox ./usr/share/man/man1/quillbox.1.gz; do
  grep -q " $file\$" <<<"$contents" || fault "the package holds no $file"
done

# dpkg takes one caller at a time: other suites on this machine wait here for their turn.
exec 9>/tmp/quillbox-package-test.lock
flock 9
if [[ $(id -u) -eq 0 ]] && ! dpkg-query -W -f='${Status}' quillbox 2>/dev/null | grep -q "install ok installed"; then
  echo "package: installed with dpkg -i, tried and removed"
  dpkg -i "$deb" >/dev/null || fault "dpkg -i $deb failed"
  [[ $(command -v quillbox) == /usr/bin/quillbox ]] || fault "quillbox is not on PATH after dpkg -i"
  if grep -rqs '^path-exclude=/usr/share/man' /etc/dpkg/dpkg.cfg.d/; then
    # A minimal image's dpkg leaves every manual page out: the page is tried from the package.
    echo "package: this system's dpkg installs no manual pages; man -w is tried on the unpacked package"
    dpkg-deb -x "$deb" "$work/root"
    try_program quillbox "$work/root/usr/share/man"
  else
    try_program quillbox ""
  fi
  dpkg -r quillbox >/dev/null || fault "dpkg -r quillbox failed"
  [[ ! -e /usr/bin/quillbox ]] || fault "dpkg -r left /usr/bin/quillbox"
else
  echo "package: unpacked with dpkg-deb -x and tried from there"
  dpkg-deb -x "$deb" "$work/root"
  try_program "$work/root/usr/bin/quillbox" "$work/root/usr/share/man"
fi
((faults == 0)) && echo "package: the install and the Debian package hold quillbox and quillbox(1)"
exit $((faults > 0))
