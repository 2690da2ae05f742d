# Sourced first by the scripts a developer runs (run.sh, test.sh, check, bench.sh,
# pictures.sh): strict mode, the tree's root as the current directory, what
# the machine lacks installed (tools/install-deps.sh), and the Windows mode
# (tools/session/windows-mode.sh: trevalo_mode, trevalo_build, trevalo_toolchain).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# Python (the build's tools, the tests) leaves no __pycache__ in the tree.
export PYTHONDONTWRITEBYTECODE=1
bash tools/install-deps.sh
source tools/session/windows-mode.sh

# hold_build FOLDER...: this run's build folders, its own until it ends.
source tools/session/hold-build.sh

# A Release build folder of this tree for Windows (configured, not built).
windows_configure() {  # FOLDER TOOLCHAIN [CMAKE OPTIONS...]
  local dir=$1 toolchain=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
}

# The same, built.
windows_build() {  # FOLDER TOOLCHAIN [CMAKE OPTIONS...]
  windows_configure "$@"
  cmake --build "$1"
}

# A native build of the pure logic under the sanitizers, built.
native_build() {  # FOLDER SANITIZERS
  cmake -S . -B "$1" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREVALO_SANITIZE="$2" >/dev/null
  cmake --build "$1"
}
