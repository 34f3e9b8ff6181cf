# Sourced by the scripts: require_debian_packages PKG... installs the missing ones when run
# as root, otherwise prints the exact apt-get command and stops.
require_debian_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" = 0 ]; then
    echo "$(basename "$0"): installing Debian packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    update_package_lists
    apt-get install -y -q "${missing[@]}" >/dev/null
  else
    echo "$(basename "$0"): missing Debian packages. Run as root:" >&2
    echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

update_package_lists() {
  if [ -z "${TABULON_APT_UPDATED:-}" ]; then
    apt-get update -q >/dev/null
    export TABULON_APT_UPDATED=1
  fi
}

# libFuzzer's runtime comes with the compiler-rt package of Debian's default clang version,
# which is known before clang is installed from what the clang package depends on. Sets
# CLANG_RUNTIME to that package's name.
clang_runtime_package() {
  local major=""
  if command -v clang >/dev/null; then
    major=$(clang -dumpversion | cut -d. -f1)
  else
    [ "$(id -u)" = 0 ] && update_package_lists
    major=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n 1)
  fi
  if [ -z "$major" ]; then
    echo "$(basename "$0"): cannot tell the version of Debian's clang; run apt-get update" >&2
    exit 1
  fi
  CLANG_RUNTIME="libclang-rt-$major-dev"
}
