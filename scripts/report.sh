#!/usr/bin/env bash
# The main job: builds the example report, writes out/report.xlsx and out/report.json and
# prints a short summary. Sets up only what that needs (see scripts/setup.sh).
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
exec "$VENV/bin/python" examples/report.py "$@"
