#!/usr/bin/env bash
# Checks that the layers point down: no folder of src/ includes a header of a folder above it,
# and each library in src/CMakeLists.txt lists exactly the libraries whose headers it includes.
# Run from anywhere; prints each breach and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

# Lowest first. A folder may include its own headers and those of any folder below it. realpc
# binds the kernel to a real PC for the DOS build, with platform headers of its own.
layers=(pc platform console kernel core support delivery reader compose popup startup station realpc)

rank_of() {
  local i
  for i in "${!layers[@]}"; do
    [[ ${layers[$i]} == "$1" ]] && { echo "$i"; return; }
  done
  echo -1
}

# The folders of src/ that the files of folder $1 include, other than itself.
included_folders() {
  grep -rhoE '^#include "[a-z_]+/' "src/$1" --include='*.h' --include='*.cpp' | sed 's/#include "//; s/\///' | sort -u |
    grep -vx "$1" || true
}

breaches=0
for dir in src/*/; do
  folder=$(basename "$dir")
  rank=$(rank_of "$folder")
  if ((rank < 0)); then
    echo "src/$folder is in no layer: add it to scripts/check_layers.sh"
    breaches=$((breaches + 1))
    continue
  fi
  while read -r used; do
    [[ -z $used ]] && continue
    used_rank=$(rank_of "$used")
    if ((used_rank < 0 || used_rank > rank)); then
      grep -rnE "^#include \"$used/" "src/$folder" --include='*.h' --include='*.cpp' | sed "s|^|above its layer: |"
      breaches=$((breaches + 1))
    fi
  done < <(included_folders "$folder")
done

# Each library's DEPS against what its folder includes (library quillbox_<folder>).
while read -r line; do
  name=$(sed -E 's/^quillbox_library\(quillbox_([a-z_]+) .*/\1/' <<<"$line")
  deps=$(grep -oE 'DEPS .*\)' <<<"$line" | sed -E 's/^DEPS //; s/\)$//' | tr ' ' '\n' | sed 's/^quillbox_//' | grep -v '^$' | sort -u || true)
  wanted=$(included_folders "$name")
  if [[ "$deps" != "$wanted" ]]; then
    echo "quillbox_$name lists DEPS [$(echo $deps)] but includes [$(echo $wanted)]"
    breaches=$((breaches + 1))
  fi
done < <(grep -E '^quillbox_library\(' src/CMakeLists.txt)

if ((breaches)); then
  echo "$breaches layer breaches"
  exit 1
fi
echo "layers point down: ${layers[*]}"
