#!/usr/bin/env bash
# Builds, then runs the concurrency sweep alone: several processes on one program folder, killed at random.
#   scripts/concurrency-sweep.sh [ROUNDS [SEED]]
# ROUNDS is the number of random rounds of each of its three parts (12 by default); SEED repeats a run
# (a failure prints the seed it ran with).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
export TABRON_SWEEP_ROUNDS="${1:-12}"
if [ -n "${2:-}" ]; then
  export TABRON_SWEEP_SEED="$2"
fi
exec build/tabron_tests --gtest_filter='ConcurrencySweepTest.*'
