#!/usr/bin/env bash
# Configures and builds Tabron into build/ (the program folder is build/app/).
#   --warnings-as-errors  a warning of the project's own code fails the build (the test command and CI
#                         build so; a build without it keeps what the folder was configured with)
#   --release             builds the Release type into build-release/, as a packager would
set -euo pipefail
cd "$(dirname "$0")/.."
folder=build
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
for argument in "$@"; do
  case $argument in
    --warnings-as-errors) options+=(-DTABRON_WARNINGS_AS_ERRORS=ON) ;;
    --release) folder=build-release; options[0]=-DCMAKE_BUILD_TYPE=Release ;;
    *) echo "build.sh: unknown option: $argument" >&2; exit 2 ;;
  esac
done
cmake -S . -B "$folder" -G Ninja "${options[@]}"
cmake --build "$folder" --parallel
