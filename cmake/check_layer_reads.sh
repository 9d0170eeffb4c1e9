#!/usr/bin/env bash
# Refuses a layer of velmora2 that reads a file of a layer above it. The
# judge is the compiler's own list of the files it read (its dependency
# output), each taken at its real path, links resolved: whatever spelling,
# link, included file of another extension or macro brought a file in, the
# file counts where it really lies. A file under velmora2/ is allowed when it
# lies in one of the folders LAYERS names (the layer's own and those below
# it); files elsewhere (the platform layers, the plug-in contract, the
# system's headers, generated headers in the build tree) are not judged.
#
#   check_layer_reads.sh compile VELMORA2 LAYERS -- COMPILER ARGS...
#     Runs the compile (as the layer's compiler launcher) and judges the
#     dependency file it wrote (its -MF argument); on a file from above, the
#     object is removed and the compile fails.
#   check_layer_reads.sh headers VELMORA2 LAYERS STAMP FOLDER -- COMPILER ARGS...
#     Preprocesses each header (*.h) of FOLDER on its own with ARGS (the
#     layer's include path and definitions) and judges what each read, so a
#     header that only a higher layer includes is judged as its own layer's
#     too. Writes STAMP when every header passes.
#
# LAYERS is a comma-separated list of folder names of velmora2/.
set -euo pipefail

mode=$1 root=$2 layers=$3
shift 3

# The files a dependency file names as read, one a line: every prerequisite
# of its rules (continued lines joined; an escaped space kept in its name).
files_read() {
  sed -e ':a' -e '/\\$/{N;s/\\\n/ /;ba' -e '}' "$1" |
    sed -e 's/^[^:]*:\([[:space:]]\|$\)//' -e 's/\\ /\x01/g' |
    tr -s ' \t' '\n\n' | tr '\001' ' ' | sed -e '/^$/d'
}

# Prints each file of the list on stdin whose real path lies in velmora2/
# outside the allowed layers' folders.
from_above() {
  local real_root
  real_root=$(realpath -m -- "$root")
  local -a read=()
  mapfile -t read
  [ "${#read[@]}" -gt 0 ] || return 0
  realpath -m -- "${read[@]}" | awk -v root="$real_root/" -v layers="$layers" '
    BEGIN { n = split(layers, l, ","); for (i = 1; i <= n; i++) allowed[l[i]] = 1 }
    index($0, root) == 1 {
      rest = substr($0, length(root) + 1)
      slash = index(rest, "/")
      if (slash == 0 || !(substr(rest, 1, slash - 1) in allowed)) print $0
    }' | sort -u
}

# Says what `what` read from above, if anything; false then.
judge() {
  local what=$1 depfile=$2 bad
  bad=$(files_read "$depfile" | from_above)
  [ -z "$bad" ] && return 0
  {
    echo "$what reads a file of a layer above its own (allowed: ${layers//,/, });"
    echo "call upward through a hook table instead:"
    sed -e 's/^/  /' <<<"$bad"
  } >&2
  return 1
}

case "$mode" in
compile)
  [ "${1:-}" = "--" ] && shift
  "$@"
  depfile="" object="" source=""
  args=("$@")
  for ((i = 0; i < ${#args[@]}; i++)); do
    case "${args[$i]}" in
    -MF) depfile=${args[$((i + 1))]:-} ;;
    -MF*) depfile=${args[$i]#-MF} ;;
    -o) object=${args[$((i + 1))]:-} ;;
    -c) source=${args[$((i + 1))]:-} ;;
    esac
  done
  if [ -z "$depfile" ] || [ ! -f "$depfile" ]; then
    echo "check_layer_reads.sh: the compile of ${source:-$object} wrote no dependency file (-MF) to judge" >&2
    [ -z "$object" ] || rm -f -- "$object"
    exit 1
  fi
  if ! judge "${source:-$object}" "$depfile"; then
    [ -z "$object" ] || rm -f -- "$object"
    exit 1
  fi
  ;;
headers)
  stamp=$1 folder=$2
  shift 2
  [ "${1:-}" = "--" ] && shift
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  failed=0
  while IFS= read -r -d '' header; do
    if ! "$@" -x c++-header -w -M -MF "$work/deps" "$header" >/dev/null 2>"$work/err"; then
      echo "$header cannot be read in its layer (allowed: ${layers//,/, }):" >&2
      sed -e 's/^/  /' "$work/err" >&2
      failed=1
      continue
    fi
    judge "$header" "$work/deps" || failed=1
  done < <(find "$folder" -maxdepth 1 -name '*.h' ! -type d -print0 | sort -z)
  [ "$failed" -eq 0 ] || exit 1
  touch "$stamp"
  ;;
*)
  echo "check_layer_reads.sh: unknown mode $mode" >&2
  exit 2
  ;;
esac
