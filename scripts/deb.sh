#!/usr/bin/env bash
# make deb: the Debian package of a Release build (debian/, built with dpkg-buildpackage), then
# lintian's check of it, which fails on any error; the AppStream metainfo is validated first.
# The source is copied into FOLDER/kvo-VERSION without the build folders, its debian/changelog
# written there for the version of the top CMakeLists.txt, and the package lands in FOLDER.
#   deb.sh [FOLDER]   (default build-deb; JOBS=N compiles with N jobs, at most 3 by default)
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$(realpath -m "${1:-build-deb}")
version=$(sed -n 's/^project(Kvo VERSION \([0-9.]*\)[ )].*/\1/p' "$source_dir/CMakeLists.txt")
if [ -z "$version" ]; then
    echo "deb.sh: no version in $source_dir/CMakeLists.txt" >&2
    exit 1
fi
cores=$(nproc)
jobs=${JOBS:-$((cores < 3 ? cores : 3))}

stage="$out/kvo-$version"
rm -rf "$stage" "$out"/kvo_"$version"_* "$out"/kvo-dbgsym_"$version"_*
mkdir -p "$stage"
# The copy leaves out the build folders, the repository and FOLDER itself when it lies inside.
inside=$(realpath -m --relative-to="$source_dir" "$out")
tar -C "$source_dir" --exclude='./build*' --exclude=./.git --exclude="./$inside" -cf - . |
    tar -C "$stage" -xf -

maintainer=$(sed -n 's/^Maintainer: //p' "$source_dir/debian/control")
cat >"$stage/debian/changelog" <<CHANGELOG
kvo ($version) unstable; urgency=medium

  * Kvo $version.

 -- $maintainer  $(date -R)
CHANGELOG

appstreamcli validate --no-net "$stage"/resources/*.metainfo.xml
(cd "$stage" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage -b -us -uc)
package=$(ls "$out"/kvo_"$version"_*.deb)
lintian --fail-on error "$package"
echo "$package"
