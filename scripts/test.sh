#!/usr/bin/env bash
# Sets up, builds and runs every test. A warning of the project's own code fails the build here. With
# TABRON_TEST_RELEASE=1 (CI sets it) it then builds the Release type too, as a packager would.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh --warnings-as-errors
ctest --test-dir build --output-on-failure --parallel "$(nproc)"
if [[ ${TABRON_TEST_RELEASE:-0} == 1 ]]; then
  scripts/build.sh --warnings-as-errors --release
fi
