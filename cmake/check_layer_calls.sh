#!/usr/bin/env bash
# Refuses a call (or any reference, weak ones included) from a layer of
# velmora2 into a layer above it. The layers' static libraries all end up on
# the program's link line, where any symbol resolves, so the link alone would
# let such a call through: here each layer's undefined symbols are checked
# against what the layers above it define and neither it nor those below it
# do.
#   check_layer_calls.sh NM STAMP LIBRARY...   (libraries from the bottom up)
# Writes STAMP when no layer reaches upward.
set -euo pipefail
nm=$1 stamp=$2
shift 2
libs=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One symbol a line: what a library defines, and what it leaves undefined.
# An undefined weak reference ("w", "v") counts as a reference: it needs no
# definition to link, but the program's link line defines it when a layer
# above does, and the call then goes upward.
for i in "${!libs[@]}"; do
  "$nm" -g -P "${libs[$i]}" 2>/dev/null |
    awk -v def="$work/def.$i" -v undef="$work/undef.$i" \
      'NF >= 2 && $2 ~ /^[A-Za-z]$/ {
         if ($2 == "U" || $2 == "w" || $2 == "v") print $1 > undef
         else print $1 > def
       }'
  touch "$work/def.$i" "$work/undef.$i"
  sort -u -o "$work/def.$i" "$work/def.$i"
  sort -u -o "$work/undef.$i" "$work/undef.$i"
done

failed=0
last=$((${#libs[@]} - 1))
for ((i = 0; i < last; i++)); do
  below=() above=()
  for ((j = 0; j <= last; j++)); do
    if [ "$j" -le "$i" ]; then below+=("$work/def.$j"); else above+=("$work/def.$j"); fi
  done
  sort -u "${below[@]}" >"$work/own_and_below"
  sort -u "${above[@]}" >"$work/above"
  # Undefined here, defined above, and defined neither here nor below.
  comm -12 "$work/undef.$i" "$work/above" | comm -23 - "$work/own_and_below" >"$work/upward"
  if [ -s "$work/upward" ]; then
    failed=1
    echo "$(basename "${libs[$i]}") calls into a layer above it (call upward through a hook table instead):" >&2
    while read -r symbol; do
      for ((j = i + 1; j <= last; j++)); do
        if grep -qxF -- "$symbol" "$work/def.$j"; then
          echo "  $(c++filt -- "$symbol" 2>/dev/null || echo "$symbol"), defined in $(basename "${libs[$j]}")" >&2
          break
        fi
      done
    done <"$work/upward"
  fi
done
[ "$failed" -eq 0 ] || exit 1
touch "$stamp"
