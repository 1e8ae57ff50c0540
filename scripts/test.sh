#!/usr/bin/env bash
# Sets everything up, builds the test build (AddressSanitizer + UBSan) and
# runs every test through CTest.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

bash scripts/install-deps.sh

build="${ZV_TEST_BUILD_DIR:-build/test}"
jobs="${ZV_JOBS:-$(nproc)}"
export CCACHE_BASEDIR="$here"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Same sources in another checkout hit the cache too (debug info keeps its paths).
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DZV_SANITIZE=ON -DZV_BUILD_TESTS=ON -DZV_BUILD_BENCH=ON
cmake --build "$build" -j "$jobs"

ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 120 "$@"
