#!/usr/bin/env bash
# Updates a demo card against the reference server on 127.0.0.1.
set -euo pipefail
echo "demo: the console front end and the reference server are not built yet" >&2
exit 1
