#!/usr/bin/env bash
# Makes the pictures of the README's guide: the main window of kvo on a small example database
# at two steps of a session (docs/guide-classes.png, docs/screenshot.png), an assembly's
# inclusions (docs/guide-inclusions.png), the dialogs of the reports and of New Query and the two
# drawings of Show Structure... (docs/guide-*.png), shown on a virtual X server (Xvfb) with a
# fresh home folder. As root it installs what it needs to show the window (Xvfb, xauth, a font)
# when missing; otherwise it prints the command to run.
#   scripts/screenshot.sh [BUILD_FOLDER]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
cd "$root"

packages=(xvfb xauth fonts-dejavu-core)
missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -q
        apt-get install -y -q --no-install-recommends "${missing[@]}"
    else
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" --target kvo kvo-tool

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config"
mkdir -p "$HOME/Documents"
db="$HOME/Documents/Db1.kvo"

# The typical request: a class Color with three values, a class Car with the property Color,
# and two cars, the second one re-pointed to Blue. New objects take the next free ids from
# 256 on, so the ids below are those the steps make.
"$build/tools/kvo-tool" run "$db" >/dev/null <<'STEPS'
select 1
do Instance
select 15
do Paste
edit Color
do Instance
select 258
do Paste
edit Red
select 257
do Instance
select 258
do Paste
edit Green
select 257
do Instance
select 258
do Paste
edit Blue
select 1
do Instance
select 15
do Paste
edit Car
select 257
do = Property Virtual
select 265
do Paste
list Red
select 265
do Instance
select 266
do Paste
edit Beetle
select 265
do Instance
select 266
do Paste
edit Mini
select 275
list Blue
STEPS

# An assembly for the bill of materials: a class Part with Car, Wheel, Bolt, Rim and Seat; Car
# includes four wheels, five seats and two bolts, a wheel five bolts and a rim.
parts="$HOME/Documents/Parts.kvo"
"$build/tools/kvo-tool" run "$parts" >/dev/null <<'STEPS'
select 1
do Instance
select 15
do Paste
edit Part
select 257
do Instance
select 258
do Paste
edit Car
select 258
do Paste
edit Wheel
select 258
do Paste
edit Bolt
select 258
do Paste
edit Rim
select 258
do Paste
edit Seat
select 262
do +>Inclusion Ref
select 261
do Paste
do Edit Qty
edit 4
select 265
do +>Inclusion Ref
select 261
do Paste
do Edit Qty
edit 5
select 263
do +>Inclusion Ref
select 261
do Paste
do Edit Qty
edit 2
select 263
do +>Inclusion Ref
select 262
do Paste
do Edit Qty
edit 5
select 264
do +>Inclusion Ref
select 262
do Paste
STEPS

# Each picture is one start of kvo on the database given (the example one by default) that
# shows and selects the objects given, in turn; with a command, it is of the command's dialog,
# filled with the texts given.
shot() {
    KVO_SCREENSHOT="$root/docs/$1" KVO_SCREENSHOT_SELECT="$2" KVO_SCREENSHOT_COMMAND="${4:-}" \
        KVO_SCREENSHOT_FIELDS="${5:-}" \
        xvfb-run -a -s "-screen 0 1280x1024x24" "$build/shell/kvo" "${3:-$db}"
    echo "wrote docs/$1"
}
mkdir -p docs
# The values of Color: its Instances folder opened, Blue selected.
shot guide-classes.png 263,258
# Mini's property first, so that the tree opens down to the cars, then the Instances folder of
# Car, whose table shows the cars against the property.
shot screenshot.png 275,266
# What refers to Red: the cars' Color properties.
shot guide-where-used.png 261 "$db" "Where Used..."
# The car's inclusions: the wheel's opened first (a bolt in a wheel), then the car's, with the
# wheels selected.
shot guide-inclusions.png 269,266 "$parts"
# The parts of the car with their total quantities.
shot guide-bom.png 261 "$parts" "Bill of Materials..."
# The car drawn with everything it includes, and the classes of MyData drawn as a model.
shot guide-structure.png 261 "$parts" "Show Structure..."
shot guide-class-model.png 15 "$db" "Show Structure..."
# Red cars: New Query... on Queries, with a Color criterion and an ObjType one.
shot guide-new-query.png 19 "$db" "New Query..." "Red cars;Car;Color;=;Red;its ObjType;Entity"
