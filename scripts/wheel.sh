#!/usr/bin/env bash
# Builds a self-contained wheel: pip builds it, then auditwheel copies PCRE2 and oneTBB into
# it (tabulon.libs/) and tags it manylinux for the oldest glibc its symbols allow.
#   bash scripts/wheel.sh [OUTPUT_FOLDER]      (default: dist)
# The wheel is for the interpreter of .venv (PYTHON=... when setup first makes .venv).
SETUP_FOR=${SETUP_FOR:-wheel}
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

OUT=$(mkdir -p "${1:-dist}" && cd "${1:-dist}" && pwd)
RAW=$(mktemp -d)
trap 'rm -rf "$RAW"' EXIT
# Shares the install's build folder (build/{wheel_tag}), so this is incremental.
"$VPY" -m pip wheel -q --no-build-isolation --no-deps -w "$RAW" .
if ! "$VENV/bin/auditwheel" repair -w "$OUT" "$RAW"/tabulon-*.whl >"$RAW/repair.log" 2>&1; then
  cat "$RAW/repair.log" >&2
  exit 1
fi
sed -n 's/^Fixed-up wheel written to //p' "$RAW/repair.log"
