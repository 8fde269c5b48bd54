#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Kvo need.
# As root it installs what is missing with apt-get; otherwise it prints the command to run.
set -euo pipefail

packages=(g++ cmake ninja-build make libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-dev libsqlite3-dev sqlite3 time libxxhash-dev nlohmann-json3-dev libcsv-dev qt6-base-dev qt6-svg-dev libgraphviz-dev fonts-dejavu-core desktop-file-utils cmark clang-format pybind11-dev python3-dev python3-pytest pkgconf dpkg-dev debhelper dh-python lintian appstream man-db qt6-qpa-plugins)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
else
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
fi
