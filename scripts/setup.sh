# Sourced by the README commands: brings a fresh machine to a built, importable tabulon.
# Installs the Debian packages (as root), makes .venv in the checkout, and rebuilds the
# extension only when a source file changed since the last build.
set -euo pipefail

TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$TOP"

source "$TOP/scripts/packages.sh"
require_debian_packages g++ pkg-config libpcre2-dev libtbb-dev libgtest-dev

PYTHON=${PYTHON:-python3}
if ! "$PYTHON" -c 'import sys; sys.exit(sys.version_info < (3, 10))'; then
  echo "setup: tabulon needs CPython 3.10 or newer; $PYTHON is $("$PYTHON" -V 2>&1)" >&2
  exit 1
fi

VENV="$TOP/.venv"
if [ ! -x "$VENV/bin/python" ]; then
  echo "setup: creating $VENV"
  "$PYTHON" -m venv "$VENV"
fi
VPY="$VENV/bin/python"

# Tools the build and the tests need; re-installed only when this list changes.
# openpyxl, orjson and ujson are the peers of the benchmark smoke run; openpyxl also reads
# back the files of examples/to_xlsx.py, and mypy checks the stubs and the examples.
# pandas, dask with distributed and python-calamine are what the optional modules
# (tabulon.frame, tabulon.xlsx, examples/many_reports.py) use, so their tests run too.
TOOLS="scikit-build-core>=0.10 cmake>=3.20 ninja pytest>=7 hypothesis>=6 mypy>=1.18 XlsxWriter>=3.0 openpyxl types-openpyxl orjson ujson pandas pandas-stubs dask distributed python-calamine"
if [ "$(cat "$VENV/.tools-stamp" 2>/dev/null)" != "$TOOLS" ]; then
  echo "setup: installing build and test tools into .venv"
  "$VPY" -m pip install -q --disable-pip-version-check --upgrade pip
  # shellcheck disable=SC2086
  "$VPY" -m pip install -q --disable-pip-version-check $TOOLS
  echo "$TOOLS" >"$VENV/.tools-stamp"
fi
export PATH="$VENV/bin:$PATH"

source_stamp() {
  find core binding tabulon CMakeLists.txt pyproject.toml -type f \
       ! -name '*.pyc' ! -path '*/__pycache__/*' -print0 | sort -z | xargs -0 sha256sum | sha256sum
}
STAMP=$(source_stamp)
if [ "$(cat "$VENV/.build-stamp" 2>/dev/null)" != "$STAMP" ]; then
  echo "setup: building tabulon"
  "$VPY" -m pip install -q --disable-pip-version-check --no-build-isolation --no-deps \
      -Ccmake.define.TABULON_WERROR=ON ${TABULON_CMAKE_ARGS:-} .
  echo "$STAMP" >"$VENV/.build-stamp"
fi
