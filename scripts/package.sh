#!/usr/bin/env bash
# Builds the Debian package build-package/tarnvik_VERSION_ARCH.deb for
# installation under /usr (`apt install ./tarnvik_*.deb`). It uses a build
# folder of its own, because the program is compiled with the install
# prefix it finds its installed help under.
#   scripts/package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
build=${1:-build-package}

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
      -DTARN_BUILD_TESTS=OFF -DTARN_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$build"
(cd "$build" && cpack -G DEB)
ls "$build"/tarnvik_*.deb
