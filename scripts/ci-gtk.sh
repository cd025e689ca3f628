#!/usr/bin/env bash
# CI stage for the window: starts a virtual display (Xvfb), builds the window suites (gtk_*)
# and runs them on it, with the suites' screenshots left in BUILD/gtk-shots.
# BUILD is build/ unless KIVRA_BUILD_DIR says otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${KIVRA_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" "$dir" ${KIVRA_CMAKE_ARGS:-}

# -displayfd picks a free display number and writes it once the server accepts clients.
fifo=$(mktemp -u)
mkfifo "$fifo"
(cd / && exec Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$fifo" 2>/dev/null) &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r -t 30 number <"$fifo"
echo "ci-gtk: virtual display :$number" >&2

export KIVRA_TEST_DISPLAY=":$number" DISPLAY=":$number"
export GTK_A11Y=none GSETTINGS_BACKEND=memory GSK_RENDERER=cairo GDK_DEBUG=gl-disable NO_AT_BRIDGE=1
cd "$dir"
ctest --output-on-failure -L gtk
echo "ci-gtk: screenshots in $dir/gtk-shots" >&2
