#!/usr/bin/env bash
# Sets up, builds and starts Tabron on its default program folder (build/app/). With --headless it
# opens the pages in the user's browser through the opening page the program writes for the user alone:
# the one-time address never stands on a command line, where every user of the machine could read it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
headless=0
for argument in "$@"; do
  [[ $argument == --headless ]] && headless=1
done
if (( ! headless )); then
  exec build/app/tabron "$@"
fi

# The program's messages stay on the terminal; a copy tells where the opening page lies.
messages=$(mktemp -d "${TMPDIR:-/tmp}/tabron-run.XXXXXX")
trap 'rm -rf "$messages"' EXIT
build/app/tabron "$@" 2> >(tee "$messages/err" >&2) &
program=$!
trap 'kill -TERM "$program" 2>/dev/null || true' INT TERM
page=""
for _ in $(seq 600); do
  page=$(sed -n 's/^tabron: open \(.*\) in a browser on this machine.*/\1/p' "$messages/err" | head -n 1)
  [[ -n $page ]] && break
  kill -0 "$program" 2>/dev/null || break
  sleep 0.1
done
if [[ -n $page ]]; then
  opened=0
  for opener in xdg-open sensible-browser chromium firefox; do
    if command -v "$opener" >/dev/null 2>&1; then
      "$opener" "$page" >/dev/null 2>&1 &
      opened=1
      break
    fi
  done
  (( opened )) || echo "tabron: open $page in a browser on this machine" >&2
fi
status=0
while kill -0 "$program" 2>/dev/null; do
  wait "$program" || status=$?
done
exit "$status"
