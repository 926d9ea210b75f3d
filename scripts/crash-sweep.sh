#!/usr/bin/env bash
# Builds, then runs the crash run's tests at every kill point (the test command samples them): the tests
# that sweep file faults, each such sweep a crash sweep (TABRON_CRASH_RUN), side by side.
#   scripts/crash-sweep.sh [SEED]
# With SEED, the points a sampled run of that seed ran instead (a failure prints its seed).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${1:-}" ]; then
  if ! [[ "$1" =~ ^[0-9]{1,10}$ ]]; then
    echo "usage: $0 [SEED]: SEED is a whole number, as a sweep printed it" >&2
    exit 2
  fi
  export TABRON_SWEEP_SEED="$1"
  unset TABRON_SWEEP_FULL
else
  export TABRON_SWEEP_FULL=1
fi
scripts/build.sh
exec ctest --test-dir build --output-on-failure --parallel "$(nproc)" -R '^Crash:'
