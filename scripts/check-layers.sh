#!/usr/bin/env bash
# Fails when a source file includes a header from a folder above its own layer, or when a
# folder's CMake library links one. The layers, lowest first:
#
#   platform  <-  catalog card net res  <-  job  <-  update registration tasks wifi  <-  ui  <-  app
#
# A folder may use its own layer only where a sideways use is listed in SIDEWAYS. The server is a
# program of its own: it and the utility never include each other. tools/ may use the logic;
# tests/ and bench/ may use everything.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

declare -A RANK=(
    [platform]=0
    [catalog]=1 [card]=1 [net]=1 [res]=1
    [job]=2
    [update]=3 [registration]=3 [tasks]=3 [wifi]=3
    [ui]=4
    [app]=5
)
# The package download ends with the log upload, which is a task of its own.
SIDEWAYS=" update>tasks "

failures=0
fail() {
    echo "check-layers: $*" >&2
    failures=$((failures + 1))
}

# May code in folder $1 use folder $2?
allowed() {
    local from=$1 to=$2
    [ "$from" = "$to" ] && return 0
    [ -z "${RANK[$to]:-}" ] && [ "$to" != server ] && return 0  # not a folder of ours
    case $from in
        server) [ "$to" = server ] ;;
        tests | bench) return 0 ;;
        tools) [ "$to" != server ] && [ "${RANK[$to]:-9}" -le 3 ] ;;
        *)
            [ "$to" = server ] && return 1
            [ "${RANK[$to]}" -lt "${RANK[$from]}" ] && return 0
            [[ $SIDEWAYS == *" $from>$to "* ]]
            ;;
    esac
}

# 1. Includes: every quoted include of the form "folder/...".
while IFS= read -r line; do
    file=${line%%:*}
    header=$(sed -n 's/.*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' <<<"${line#*:*:}")
    [ -n "$header" ] || continue
    from=${file%%/*}
    if [[ $header == ../* || $header == */../* ]]; then
        fail "$file includes $header (name headers from the root, so their folder shows)"
        continue
    fi
    to=${header%%/*}
    [ "$to" = "$header" ] && continue  # no folder: a header next to the file
    allowed "$from" "$to" || fail "$file includes $header ($from may not use $to)"
done < <(grep -rn --include='*.h' --include='*.cpp' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' \
    platform catalog card net res job update registration tasks wifi ui app server tools tests bench \
    2>/dev/null || true)

# 2. Libraries: what each folder's kivra_component(... USES ...) links.
for cmake in */CMakeLists.txt; do
    from=${cmake%%/*}
    [ -n "${RANK[$from]:-}" ] || continue
    # The USES list runs from the word USES to the closing parenthesis.
    for to in $(tr '\n' ' ' <"$cmake" | sed -n 's/.*USES\([^)]*\)).*/\1/p'); do
        allowed "$from" "${to#kivra_}" || fail "$cmake links $to ($from may not use ${to#kivra_})"
    done
done

if [ "$failures" -ne 0 ]; then
    echo "check-layers: $failures upward use(s); see the layers at the top of $0" >&2
    exit 1
fi
echo "check-layers: ok"
