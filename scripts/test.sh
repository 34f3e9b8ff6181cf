#!/usr/bin/env bash
# Runs every test: the GoogleTest suite of the core (through ctest), the stub and example
# type checks, the self-contained wheel in a fresh virtual environment, the pytest suite
# (with the LibreOffice check of the written .xlsx files), a benchmark smoke run, then the
# sanitizer stage (scripts/sanitize.sh) and a bounded fuzz pass (scripts/fuzz.sh). Sets up
# whatever a fresh machine lacks first, for every stage at once (see scripts/setup.sh).
# Arguments go to pytest, in both the plain and the sanitized run.
# TABULON_SKIP_SLOW=1 leaves out the last two stages, for quick runs while working; CI never
# sets it.
export SETUP_FOR=tests
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

echo "== core tests (GoogleTest, ctest)"
cmake --preset core >/dev/null  # CMakePresets.json
# The compiler's lines only when the build fails.
cmake --build build/core -j 2 >build/core/build.log 2>&1 || { cat build/core/build.log >&2; exit 1; }
ctest --test-dir build/core --output-on-failure -j 2 --no-tests=error

echo "== type stubs against the built module (stubtest), examples (mypy --strict)"
# stubtest runs outside the checkout so that it inspects the installed package.
(cd "${TMPDIR:-/tmp}" && "$VPY" -m mypy.stubtest tabulon)
"$VPY" -m mypy --strict examples/

echo "== wheel: self-contained, installed into a fresh virtual environment"
WHEELS="$TOP/build/wheel-check"
rm -rf "$WHEELS"
bash "$TOP/scripts/wheel.sh" "$WHEELS/dist"
"$VPY" -m venv "$WHEELS/venv"
"$WHEELS/venv/bin/python" -m pip install -q --disable-pip-version-check --no-index "$WHEELS"/dist/tabulon-*.whl
# From outside the checkout, whose tabulon/ source folder would shadow the install.
(cd "$WHEELS" && "$WHEELS/venv/bin/python" "$TOP/tests/wheel/check_installed.py")

echo "== Python tests (pytest)"
# The pytest script (not 'python -m pytest') keeps the checkout's tabulon/ source folder off
# sys.path, so the tests import the installed extension.
set +e
"$VENV/bin/pytest" -q -p no:cacheprovider "$@"
status=$?
set -e
if [ $status -eq 5 ]; then
  echo "pytest ran no tests" >&2
fi
[ $status -eq 0 ] || exit $status

echo "== pytest on the other supported Pythons (pyenv; scripts/other_pythons.sh)"
if [ "${TABULON_SKIP_SLOW:-0}" = 1 ]; then
  echo "skipped (TABULON_SKIP_SLOW=1)"
else
  bash "$TOP/scripts/other_pythons.sh" "$@"
fi

echo "== benchmark smoke run (quick mode; figures are a report, not a test)"
"$VENV/bin/python" bench/run.py --quick

if [ "${TABULON_SKIP_SLOW:-0}" = 1 ]; then
  echo "== sanitizer and fuzz stages skipped (TABULON_SKIP_SLOW=1)"
  exit 0
fi
echo "== sanitizer stage"
bash "$TOP/scripts/sanitize.sh" "$@"
echo "== fuzz stage"
bash "$TOP/scripts/fuzz.sh" --seconds 20
