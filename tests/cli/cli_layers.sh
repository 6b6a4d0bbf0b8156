#!/bin/bash
# The command line's folders include one another in one direction only: each folder may include
# the folders below it in this list and none above it, and two folders of one level not each
# other. A file of the command line outside these folders (main.cpp aside) fails too, so that a
# new file gets a place. With --graph: which folder includes which, and how often.
set -euo pipefail
cli=${1:?usage: cli_layers.sh HOST_CLI_DIR [--graph]}
declare -A level=(
  [main]=6
  [preview]=5
  [commands]=4
  [rendering]=3
  [options]=2 [output]=2
  [images]=1 [plugin]=1
  [base]=0
)
cd "$cli"
faults=0
files=0
declare -A edges=()
while IFS= read -r file; do
  files=$((files + 1))
  from=${file%%/*}
  [ "$file" = main.cpp ] && from=main
  if [ -z "${level[$from]:-}" ]; then
    echo "$file: in no folder of the command line's stages" >&2
    faults=$((faults + 1))
    continue
  fi
  while IFS= read -r to; do
    [ -z "$to" ] && continue
    [ "$to" = "$from" ] && continue
    [ -n "${level[$to]:-}" ] || continue  # the host library's, or a header beside the includer
    edges["$from -> $to"]=$(( ${edges["$from -> $to"]:-0} + 1 ))
    if (( level[$to] >= level[$from] )); then
      echo "$file: includes $to/ from $from/, which is not below it" >&2
      faults=$((faults + 1))
    fi
  done < <(sed -n 's|^#include "\([a-z_]*\)/.*"|\1|p' "$file")
done < <(find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort)
if (( files == 0 || ${#edges[@]} == 0 )); then
  echo "no file of the command line, or no include between its folders, under $cli" >&2
  exit 1
fi
if [ "${2:-}" = --graph ]; then
  for edge in "${!edges[@]}"; do printf '%s (%d)\n' "$edge" "${edges[$edge]}"; done | sort
fi
if (( faults > 0 )); then
  echo "$faults fault(s) against the command line's layers" >&2
  exit 1
fi
