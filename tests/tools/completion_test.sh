#!/usr/bin/env bash
# The bash completion of kvo-tool, driven as bash drives it (COMP_WORDS, COMP_CWORD) in a folder
# with a database, a document and a subfolder: each case is a command line, the cursor at its
# end, and the words offered. A stand-in program with a synopsis of choices shows that a flag's
# values come from the help of the program being completed.
#   completion_test.sh COMPLETION KVO_TOOL WORK
set -uo pipefail
completion=$1 tool=$2 work=$3
rm -rf "$work" && mkdir -p "$work/sub" && cd "$work" || exit 1
touch cars.kvo parts.kvo doc.json
cat >graph-tool <<'TOOL'
#!/bin/sh
echo "usage: kvo-tool graph PATH ID [--model] [--format dot|svg|png] [-o FILE]"
TOOL
chmod +x graph-tool
# shellcheck source=/dev/null
source "$completion" || exit 1

offered() {
    local -a words
    read -ra words <<<"$1"
    [[ $1 == *" " ]] && words+=("")
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$((${#words[@]} - 1))
    COMPREPLY=()
    _kvo_tool
    printf '%s\n' "${COMPREPLY[@]}" | sort | xargs
}

failures=0
check() {
    local got
    got=$(offered "$1")
    if [[ $got != "$2" ]]; then
        echo "'$1' offered '$got', not '$2'"
        failures=$((failures + 1))
    fi
}

all=$("$tool" --help | sed -n 's/^\(usage:\)\{0,1\} *kvo-tool \([^ ]*\).*/\2/p' | sort | xargs)
check "$tool " "$(printf '%s\n' $all --help | sort | xargs)"
check "$tool ex" "export export-json"
check "$tool help imp" "import-csv import-json"
check "$tool --help du" "dump"
check "$tool frob cars.kvo " ""
# PATH and NEW: folders and databases; FILE and SCRIPT: any file; ids and numbers: nothing.
check "$tool info " "cars.kvo parts.kvo sub"
check "$tool check p" "parts.kvo"
check "$tool salvage cars.kvo " "cars.kvo parts.kvo sub"
check "$tool import-json cars.kvo " "cars.kvo doc.json graph-tool parts.kvo sub"
check "$tool run cars.kvo " "cars.kvo doc.json graph-tool parts.kvo sub"
check "$tool import-json cars.kvo doc.json " ""
check "$tool dump cars.kvo " ""
check "$tool export-json cars.kvo -o doc.json " ""
# Flags, and what a flag takes.
check "$tool dump cars.kvo 1 -" "--cls"
check "$tool export-json cars.kvo -" "-o"
check "$tool export-json cars.kvo -o d" "doc.json"
check "$tool import-json cars.kvo doc.json --" "--whole"
check "$tool create new.kvo --size " ""
check "$tool run cars.kvo --" "--check-view"
check "./graph-tool graph cars.kvo 300 --" "--format --model"
check "./graph-tool graph cars.kvo 300 --format " "dot png svg"
check "./graph-tool graph cars.kvo 300 --format s" "svg"
check "./graph-tool graph cars.kvo 300 --model -o " "cars.kvo doc.json graph-tool parts.kvo sub"
check "./graph-tool graph cars.kvo --format svg " ""
[[ $failures -eq 0 ]] && echo "the completion offered what each case expects"
exit $((failures > 0))
