#!/usr/bin/env bash
# Builds and runs every test: the core and CLI tests under ASan/UBSan, the core, CLI and GUI
# tests under ThreadSanitizer, clang-tidy over the core, a benchmark smoke pass, then the whole
# suite (GUI tests under Xvfb) in the ci preset. The last ctest run's summary covers everything.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)

cmake --preset asan
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --preset asan -L 'core|cli' -j "$jobs"

# The tsan preset runs the core, CLI and GUI tests, the GUI ones under their own Xvfb as below;
# its TSAN_OPTIONS, and what it leaves out and why, are in cmake/DslTesting.cmake. A report ends
# its process with status 66, which fails the test.
cmake --preset tsan
cmake --build build/tsan -j "$jobs"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset tsan -j "$jobs"

# clang-tidy over the core and the CLI; any finding fails the build.
cmake --preset tidy
cmake --build --preset tidy -j "$jobs"

cmake --preset ci
cmake --build build/ci -j "$jobs"
for b in build/ci/bench/bench_*; do
    [ -x "$b" ] || continue
    echo "smoke: $b"
    "$b" --benchmark_min_time=0.01 >/dev/null
done

# The window benchmark drives the real window; its smoke pass only proves that it still runs.
if [ -x build/ci/bench/window_bench ]; then
    echo "smoke: build/ci/bench/window_bench"
    QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu \
        xvfb-run -a -s "-screen 0 1280x1024x24" build/ci/bench/window_bench --smoke >/dev/null
fi

# WebEngine needs a session bus for some of its services; the GUI tests start their own
# private one where they need it.
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset ci -j "$jobs"
