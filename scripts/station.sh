#!/usr/bin/env bash
# Installs what is missing, builds, and starts the default station for the login user
# (arguments are passed on, e.g. --shared /mnt/team/quillbox or --user ALICE).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/setup.sh"
if [[ ! -f "$top/build/build.ninja" ]]; then
  echo "quillbox: configuring the build in $top/build" >&2
  cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# The build's progress is shown: the first start compiles everything and takes a few minutes.
if ! ninja -C "$top/build" -n quillbox 2>/dev/null | grep -q "no work to do"; then
  echo "quillbox: building the station (the first time takes a few minutes)" >&2
  ninja -C "$top/build" quillbox >&2
fi
# The commands the README shows (quillbox send, messages, config) need the program on PATH.
if ! command -v quillbox >/dev/null; then
  cat >&2 <<EOF
quillbox: the program is $top/build/quillbox; to have "quillbox" on PATH, one of
  ln -s $top/build/quillbox ~/.local/bin/quillbox     (with ~/.local/bin on PATH)
  cmake --install $top/build --prefix ~/.local        (also the manual page: man quillbox)
  sudo dpkg -i \$($top/scripts/package.sh)            (the Debian package, for every user)
EOF
fi
exec "$top/build/quillbox" "$@"
