#!/usr/bin/env bash
# Sets everything up, builds the release tree, stages it and starts zvdesk
# from its own folder (under a virtual X server when there is no display).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

bash scripts/install-deps.sh

build="${ZV_BUILD_DIR:-build/release}"
export CCACHE_BASEDIR="$here"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZV_BUILD_TESTS=OFF -DZV_BUILD_BENCH=OFF
cmake --build "$build" -j "$(nproc)"

stage="$here/$build/stage"
echo "run-time tree staged in $stage"
if [ ! -x "$stage/zvdesk" ]; then
  echo "zvdesk is not built yet: stopping after staging"
  exit 0
fi

cd "$stage"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "no display: starting zvdesk under a virtual X server"
  exec xvfb-run -a -s "-screen 0 1600x1000x24" ./zvdesk "$@"
fi
exec ./zvdesk "$@"
