#!/usr/bin/env bash
# Checks the layers of the sources: layers.sh SRC LAYER... (the folders of
# SRC, lowest first). Every #include "folder/..." in SRC must name the
# including file's own folder or one listed before it. Names each include
# that reaches above its layer (file:line), and each folder of SRC that is
# in no layer; fails when it finds any.
set -euo pipefail
src=$1
shift
declare -A rank
i=0
for layer in "$@"; do
  rank[$layer]=$i
  i=$((i + 1))
done

bad=0
for dir in "$src"/*/; do
  folder=$(basename "$dir")
  if [ -z "${rank[$folder]+set}" ]; then
    echo "src/$folder: a folder in no layer"
    bad=1
  fi
done

# grep prints file:line:text; the included folder is the text's part
# between the quote and the first slash.
while IFS=: read -r file line text; do
  rel=${file#"$src"/}
  folder=${rel%%/*}
  [ -n "${rank[$folder]+set}" ] || continue
  included=${text#*\"}
  included=${included%%/*}
  if [ -z "${rank[$included]+set}" ]; then
    echo "src/$rel:$line: includes $included, which is in no layer"
    bad=1
  elif [ "${rank[$included]}" -gt "${rank[$folder]}" ]; then
    echo "src/$rel:$line: $folder includes $included, a layer above it"
    bad=1
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' "$src" --include='*.cpp' --include='*.hpp' --include='*.h' || true)

if [ "$bad" -ne 0 ]; then
  echo "layers, lowest first: $*"
  exit 1
fi
