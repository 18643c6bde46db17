#!/usr/bin/env bash
# Checks that the layers point down: no folder of src/ includes a header of a folder above it,
# and each library in src/CMakeLists.txt lists exactly the libraries whose headers it includes.
# tests/<folder> mirrors src/<folder> and stands on its layer: its files include nothing above it,
# and its test program in tests/CMakeLists.txt links no library above it. The shared test headers
# (tests/fixtures/ and tests/*.h) stand on the highest layer they include, directly or through
# other shared headers, and only tests of that layer or above include them.
# Run from anywhere; prints each breach and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

# Lowest first. A folder may include its own headers and those of any folder below it. The
# station is rooms of their own (station/prompt ...), each a layer. realpc binds the kernel to a
# real PC for the DOS build.
layers=(pc platform console kernel core support delivery reader compose popup startup
        station/prompt station/watch station/host station/headless station/terminal station/commands realpc)
# Folders that only hold rooms.
containers=(station)

is_container() {
  local c
  for c in "${containers[@]}"; do [[ $c == "$1" ]] && return 0; done
  return 1
}

# The layer folder an include path names: the first folder, or the room inside a container.
folder_of() {
  local first=${1%%/*} rest=${1#*/}
  if is_container "$first" && [[ $rest == */* ]]; then echo "$first/${rest%%/*}"; else echo "$first"; fi
}

# The layer folders of src/, rooms inside containers included.
layer_dirs() {
  local dir folder sub
  for dir in "$1"/*/; do
    folder=$(basename "$dir")
    if is_container "$folder"; then
      for sub in "$dir"*/; do [[ -d $sub ]] && echo "$folder/$(basename "$sub")"; done
    else
      echo "$folder"
    fi
  done
}

rank_of() {
  local i
  for i in "${!layers[@]}"; do
    [[ ${layers[$i]} == "$1" ]] && { echo "$i"; return; }
  done
  echo -1
}

# The folders of src/ that the files of folder $1 include, other than itself.
included_folders() {
  local inc
  grep -rhoE '^#include "[a-z0-9_/]+\.h"' "src/$1" --include='*.h' --include='*.cpp' | sed 's/#include "//; s/"$//' |
    while read -r inc; do folder_of "$inc"; done | sort -u | grep -vx "$1" || true
}

breaches=0

# A container holds rooms only: a file beside them would stand on no layer.
files_beside_rooms() {
  local dir folder
  for dir in "$1"/*/; do
    folder=$(basename "$dir")
    is_container "$folder" || continue
    if [[ -n $(find "$dir" -maxdepth 1 -type f -print -quit) ]]; then
      echo "$1/$folder holds files beside its rooms: put them in a room"
      breaches=$((breaches + 1))
    fi
  done
}
# A path that climbs out of the folder would hide which folder it reaches.
while read -r hit; do
  echo "$hit: name a folder instead"
  breaches=$((breaches + 1))
done < <(grep -rnE '^#include "[^"]*\.\.' src --include='*.h' --include='*.cpp' --include='*.hpp' || true)

files_beside_rooms src
while read -r folder; do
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
done < <(layer_dirs src)

# The folder of library quillbox_$1: a room's library is named container_room.
folder_of_library() {
  local c
  for c in "${containers[@]}"; do
    if [[ $1 == "${c}_"* ]]; then echo "$c/${1#"${c}_"}"; return; fi
  done
  echo "$1"
}

# Each library's DEPS against what its folder includes (library quillbox_<folder>).
while read -r line; do
  name=$(sed -E 's/^quillbox_library\(quillbox_([a-z_]+) .*/\1/' <<<"$line")
  folder=$(grep -oE 'DIRS [a-z_/]+' <<<"$line" | sed 's/^DIRS //')
  deps=$(grep -oE 'DEPS .*\)' <<<"$line" | sed -E 's/^DEPS //; s/\)$//' | tr ' ' '\n' | sed 's/^quillbox_//' | grep -v '^$' |
    while read -r d; do folder_of_library "$d"; done | sort -u || true)
  wanted=$(included_folders "$folder")
  if [[ "$deps" != "$wanted" ]]; then
    echo "quillbox_$name lists DEPS [$(echo $deps)] but includes [$(echo $wanted)]"
    breaches=$((breaches + 1))
  fi
done < <(grep -E '^quillbox_library\(' src/CMakeLists.txt)

# ---- tests/ ----
declare -A shared_rank=()

# The quoted includes of a file.
quoted_includes() { grep -hoE '^#include "[^"]+"' "$1" | sed 's/^#include "//; s/"$//' || true; }

# The layer rank an include of file $1 reaches: a folder's own, or a shared header's.
include_rank() {
  local from=$1 inc=$2 dir
  dir=$(dirname "$from")
  case $inc in
    fixtures/*) shared_header_rank "tests/$inc" ;;
    */*) rank_of "$(folder_of "$inc")" ;;
    *)
      if [[ -f $dir/$inc && $dir != tests && $dir != tests/fixtures ]]; then
        rank_of "${dir#tests/}"
      elif [[ -f $dir/$inc ]]; then
        shared_header_rank "$dir/$inc"
      elif [[ -f tests/$inc ]]; then
        shared_header_rank "tests/$inc"
      else
        echo -1
      fi
      ;;
  esac
}

# The highest rank among what a shared header includes (-1: nothing of any layer).
shared_header_rank() {
  local file=$1 best=-1 inc r
  if [[ -n ${shared_rank[$file]+set} ]]; then
    echo "${shared_rank[$file]}"
    return
  fi
  shared_rank[$file]=-1  # a header that includes itself round about adds nothing
  while read -r inc; do
    [[ -z $inc ]] && continue
    r=$(include_rank "$file" "$inc")
    ((r > best)) && best=$r
  done < <(quoted_includes "$file")
  shared_rank[$file]=$best
  echo "$best"
}

files_beside_rooms tests
while read -r folder; do
  [[ $folder == fixtures ]] && continue
  dir=tests/$folder/
  rank=$(rank_of "$folder")
  if ((rank < 0)); then
    echo "tests/$folder mirrors no folder of src/: add it to scripts/check_layers.sh or make it a shared one"
    breaches=$((breaches + 1))
    continue
  fi
  while read -r file; do
    while read -r inc; do
      [[ -z $inc ]] && continue
      [[ $inc == *..* ]] && { echo "$file includes $inc: name a folder instead"; breaches=$((breaches + 1)); continue; }
      used_rank=$(include_rank "$file" "$inc")
      if ((used_rank > rank)); then
        echo "above its layer: $file includes $inc (${layers[$used_rank]})"
        breaches=$((breaches + 1))
      fi
    done < <(quoted_includes "$file")
  done < <(find "$dir" -name '*.h' -o -name '*.cpp' | sort)
done < <(layer_dirs tests)

# Each test program's libraries against its folder, and every folder of tests with sources has one.
declare -A has_program=()
while read -r name folder libraries; do
  has_program[$folder]=1
  rank=$(rank_of "$folder")
  for library in $libraries; do
    [[ $library != quillbox_* ]] && continue
    used_rank=$(rank_of "$(folder_of_library "${library#quillbox_}")")
    if ((used_rank < 0 || used_rank > rank)); then
      echo "above its layer: $name (tests/$folder) links $library"
      breaches=$((breaches + 1))
    fi
  done
done < <(grep -E '^quillbox_tests\(' tests/CMakeLists.txt | sed -E 's/^quillbox_tests\(//; s/\).*$//')
while read -r folder; do
  dir=tests/$folder/
  if [[ -z ${has_program[$folder]+set} ]] && [[ -n $(find "$dir" -name '*.cpp' -print -quit) ]]; then
    echo "tests/$folder has tests but no test program in tests/CMakeLists.txt"
    breaches=$((breaches + 1))
  fi
done < <(layer_dirs tests)

if ((breaches)); then
  echo "$breaches layer breaches"
  exit 1
fi
echo "layers point down, in src/ and tests/: ${layers[*]}"
