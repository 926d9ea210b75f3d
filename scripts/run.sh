#!/usr/bin/env bash
# Sets up, builds and starts Tabron on its default program folder (build/app/).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec build/app/tabron "$@"
