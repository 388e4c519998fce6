#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, ASan + UBSan) and runs every fuzz target for a
# bounded time: `scripts/fuzz.sh [seconds per target] [target...]`, 30 seconds and all targets by
# default. Each target grows its own working corpus in build/fuzz/corpus/<target>, seeded from
# fuzz/corpus/<target>; a finding stops the run, is kept in build/fuzz/findings/<target>/ and
# fails the script. Copy it into fuzz/regressions/<target>/ once the fault is mended.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(regex ini profile filelist search)

cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j "${DSL_FUZZ_BUILD_JOBS:-$(nproc)}"

failed=()
for t in "${targets[@]}"; do
    corpus=build/fuzz/corpus/$t
    findings=build/fuzz/findings/$t
    mkdir -p "$corpus" "$findings"
    echo "fuzz: $t for ${seconds}s"
    # A single input that runs for more than 25 s counts as a hang.
    if ! build/fuzz/fuzz/fuzz_"$t" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
        -artifact_prefix="$findings/" "$corpus" "fuzz/corpus/$t" 2>"build/fuzz/$t.log"; then
        tail -n 40 "build/fuzz/$t.log" >&2
        echo "fuzz: $t found a fault; the input is in $findings/" >&2
        failed+=("$t")
    else
        grep -h 'stat::number_of_executed_units' "build/fuzz/$t.log" | sed "s/^/fuzz: $t /"
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: findings in ${failed[*]}" >&2
    exit 1
fi
