#!/usr/bin/env bash
# Installs what is missing, builds, and starts the default station for the login user
# (arguments are passed on, e.g. --shared /mnt/team/quillbox or --user ALICE).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/setup.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$top/build" quillbox >/dev/null
exec "$top/build/quillbox" "$@"
