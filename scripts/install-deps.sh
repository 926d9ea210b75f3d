#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Tabron needs.
# Safe to run twice; works as root or through sudo.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git lld
  libgtest-dev libgmock-dev libbenchmark-dev clang-format
  # libraries of the core
  libsqlite3-dev liblua5.1-0-dev libjsoncpp-dev libmd-dev libzip-dev
  libcurl4-openssl-dev libxlsxwriter-dev libcpp-httplib-dev
  # the desktop shell, its dialogs in Chinese
  qt6-base-dev qt6-webengine-dev libgl-dev qt6-translations-l10n
  # the shipped Lua scripts
  lua5.1 lua-sql-sqlite3 lua-dkjson
  # outside readers and peers used by the tests
  sqlite3 zip unzip curl python3 python3-dbfread python3-openpyxl nodejs poppler-utils
  xvfb xauth xdotool
  # the pages' browser tests: a browser, and fonts for the Chinese texts of their pictures
  chromium fonts-noto-cjk
)

# npm comes with some builds of nodejs; Debian's own nodejs needs its npm package beside it.
if ! command -v npm >/dev/null 2>&1; then
  packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
else
  if [ "$(id -u)" -eq 0 ]; then
    run=()
  else
    run=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${run[@]}" apt-get update -q
  "${run[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The pages' libraries and the browser tests' driver, exactly as package-lock.json pins them. Done again
# only when the lock changed since the last install.
cd "$(dirname "$0")/.."
if ! cmp -s package-lock.json node_modules/.tabron-installed-lock 2>/dev/null; then
  npm ci --no-audit --no-fund
  cp package-lock.json node_modules/.tabron-installed-lock
fi
