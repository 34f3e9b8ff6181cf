#!/usr/bin/env bash
# Builds tabulon and runs the pytest suite on every supported CPython that pyenv provides,
# other than the one .venv uses (the main test run covers that one). Each version gets its
# own virtual environment in build/py<version>/venv and its own build folder, so re-runs
# are incremental. Arguments go to pytest. A supported version that pyenv lacks is reported
# and skipped; so is the whole stage on a machine without pyenv.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

SUPPORTED="3.10 3.11 3.12 3.13"
# The same build and test tools as .venv (setup.sh's lists), so every version runs the same suite.
VERSION_TOOLS="$MAIN_TOOLS $TOOLS"

PYENV_ROOT=${PYENV_ROOT:-$(pyenv root 2>/dev/null || echo "$HOME/.pyenv")}
if [ ! -d "$PYENV_ROOT/versions" ]; then
  echo "other Pythons: no pyenv here ($PYENV_ROOT); skipped"
  exit 0
fi
main=$("$VPY" -c 'import sys; print("%d.%d" % sys.version_info[:2])')

for minor in $SUPPORTED; do
  [ "$minor" = "$main" ] && continue
  # The newest patch release pyenv has of this version.
  python=$(ls -d "$PYENV_ROOT"/versions/"$minor".*/bin/python"$minor" 2>/dev/null | sort -V | tail -n 1)
  if [ -z "$python" ]; then
    echo "== CPython $minor: not under pyenv; skipped"
    continue
  fi
  started=$SECONDS
  echo "== CPython $minor ($("$python" -V 2>&1)): build, then pytest"
  here="$TOP/build/py$minor"
  venv="$here/venv"
  [ -x "$venv/bin/python" ] || "$python" -m venv "$venv"
  if [ "$(cat "$venv/.tools-stamp" 2>/dev/null)" != "$VERSION_TOOLS" ]; then
    "$venv/bin/python" -m pip install -q --disable-pip-version-check --upgrade pip
    # shellcheck disable=SC2086
    "$venv/bin/python" -m pip install -q --disable-pip-version-check $VERSION_TOOLS
    echo "$VERSION_TOOLS" >"$venv/.tools-stamp"
  fi
  "$venv/bin/python" -m pip install -q --disable-pip-version-check --no-build-isolation --no-deps \
      -Cbuild-dir="$here/ext" -Ccmake.define.TABULON_WERROR=ON .
  # The pytest script keeps the checkout's tabulon/ folder off sys.path (see scripts/test.sh).
  "$venv/bin/pytest" -q -p no:cacheprovider "$@"
  echo "== CPython $minor: passed in $((SECONDS - started)) s"
done
