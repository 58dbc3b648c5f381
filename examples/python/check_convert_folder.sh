#!/bin/bash
# Checks examples/python/convert_folder.py on a LocalCluster of two worker
# processes: a folder of awkwardly named models (a blank, a leading dash,
# quotes, non-ASCII, a newline, upper-case .TXT, more than one point), a
# folder and a dangling link named like models, and two models whose
# outputs would be the same file. Every RAW file must be byte for byte what
# the meshcvt program writes for the same model, with and without colour;
# the broken entries and the clash must be listed as failed (exit status 1),
# the warnings listed for the right files, and a folder of good models must
# give exit status 0.
#
# Usage: check_convert_folder.sh PYTHON PROGRAM
#   PYTHON   a python with the meshcvt module and distributed installed
#   PROGRAM  the meshcvt program
set -euo pipefail
shopt -s nullglob

if [ $# -ne 2 ]; then
    echo "usage: $0 PYTHON PROGRAM" >&2
    exit 2
fi
python=$1
program=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
script=$here/convert_folder.py
cube=$here/../cube.txt

tmp=$(mktemp -d)
trap 'rm -rf -- "$tmp"' EXIT
folder="$tmp/models 'ü\""
reference=$tmp/reference
mkdir -- "$folder" "$reference"

fail() {
    echo "check_convert_folder: FAILED: $*" >&2
    exit 1
}

# Models, each with a name to test; the content varies too.
# cube.txt ends its lines in CR LF; the model without colours in LF alone.
no_colour() { tr -d '\r' < "$cube" | sed -E 's/^(([^ ]+ +){8}[^ ]+) +[^ ]+ +[^ ]+ +[^ ]+ *$/\1/'; }
bad_colour() { sed -E 's/ 0\.8 0\.1 0\.1(\r?)$/ 2.5 0.1 -0.5\1/' "$cube"; }
models=(
    "plain.txt"
    "with blank.txt"
    "-leading dash.txt"
    "quote ' and \" and \$HOME.txt"
    "modèle ü.txt"
    "a.b.c.txt"
    "UPPER.TXT"
    "mixed.Txt"
    "empty.txt"
)
cp -- "$cube" "$folder/plain.txt"
no_colour > "$folder/with blank.txt"
cp -- "$cube" "$folder/-leading dash.txt"
no_colour > "$folder/quote ' and \" and \$HOME.txt"
cp -- "$cube" "$folder/modèle ü.txt"
cp -- "$cube" "$folder/a.b.c.txt"
bad_colour > "$folder/UPPER.TXT"
no_colour > "$folder/mixed.Txt"
echo "KOVA model: nothing in it" > "$folder/empty.txt"
# A newline in a name, if the file system takes it: a model, and one with
# no triangles, which the list of warnings shows as a Python literal.
newline=no
if cp -- "$cube" "$folder/"$'new\nline.txt' 2> /dev/null; then
    newline=yes
    echo "nothing here either" > "$folder/"$'empty\nagain.txt'
    models+=($'new\nline.txt' $'empty\nagain.txt')
fi
grep -q '^-1.5 -1.5 1.5  1.5 -1.5 1.5  1.5 1.5 1.5$' "$folder/with blank.txt" ||
    fail "the model without colours was not made"
grep -q $' 2.5 0.1 -0.5\r$' "$folder/UPPER.TXT" || fail "the model with bad colours was not made"

# Entries that must fail: a folder and a dangling link named like models,
# and two models whose outputs would both be clash.raw.
mkdir -- "$folder/broken.txt"
ln -s -- "$tmp/nowhere.txt" "$folder/dangling.txt"
cp -- "$cube" "$folder/clash.txt"
cp -- "$cube" "$folder/clash.tXT"
echo "not a model" > "$folder/notes.md"
total=$((${#models[@]} + 4))

raw_of() { printf '%s.raw' "${1:0:${#1}-4}"; }

# Runs convert_folder.py with the options given; its output in $log, its
# exit status in $status.
run() {
    log=$tmp/log
    status=0
    "$python" "$script" "$@" > "$log" 2>&1 || status=$?
}

expect_line() {  # $1 an extended regular expression one line of the log must match
    grep -Eq -- "$1" "$log" || { cat -- "$log" >&2; fail "no line of the output matches: $1"; }
}

reject_line() {
    if grep -Eq -- "$1" "$log"; then cat -- "$log" >&2; fail "a line of the output matches: $1"; fi
}

# Compares every model's RAW file with the program's for the same model.
compare_all() {  # $@ the program's options
    local model raw
    for model in "${models[@]}"; do
        raw=$folder/$(raw_of "$model")
        [ -f "$raw" ] || fail "no RAW file for $(printf %q "$model")"
        cp -- "$folder/$model" "$reference/in.txt"
        rm -f -- "$reference/out.raw"
        "$program" "$@" "$reference/in.txt" "$reference/out.raw" > /dev/null ||
            fail "the program failed on $(printf %q "$model")"
        cmp -s -- "$reference/out.raw" "$raw" ||
            fail "$(printf %q "$raw") differs from the program's RAW file ($*)"
        compared=$((compared + 1))
    done
    local raws=("$folder"/*.raw)
    [ "${#raws[@]}" -eq "${#models[@]}" ] ||
        fail "${#raws[@]} RAW files for ${#models[@]} models: $(printf '%q ' "${raws[@]}")"
    [ ! -e "$folder/a.raw" ] || fail "a.b.c.txt was written to a.raw"
}

# The failures: listed, with the exception, and nothing else.
check_failures() {
    [ "$status" -eq 1 ] || { cat -- "$log" >&2; fail "exit status $status, not 1"; }
    expect_line "4 of $total failed:"
    expect_line '^  broken\.txt +IsADirectoryError +.*broken\.txt'
    expect_line '^  dangling\.txt +FileNotFoundError +.*dangling\.txt'
    expect_line '^  clash\.txt +skipped +clash\.raw would also be the output of clash\.tXT$'
    expect_line '^  clash\.tXT +skipped +clash\.raw would also be the output of clash\.txt$'
    reject_line 'All [0-9]+ converted'
    [ ! -e "$folder/clash.raw" ] || fail "a model of the clash was converted"
    [ -d "$folder/broken.txt" ] || fail "the folder broken.txt is gone"
}

warned=1  # the models with no triangles
[ "$newline" = no ] || warned=2
compared=0
for options in "" "--colour"; do
    rm -f -- "$folder"/*.raw
    # shellcheck disable=SC2086  # $options is one word or none
    run "$folder" --workers 2 --progress $options
    expect_line '100% Completed'
    check_failures
    expect_line '^  empty\.txt +no triangles$'
    if [ "$newline" = yes ]; then
        expect_line "^  'empty\\\\nagain\\.txt' +no triangles\$"
    fi
    if [ "$options" = --colour ]; then
        expect_line '^  UPPER\.TXT +colour values outside -0\.01 to 1\.01$'
        expect_line "^$((warned + 1)) converted with a warning:"
        compare_all -c
    else
        reject_line 'UPPER\.TXT'
        expect_line "^$warned converted with a warning:"
        compare_all
    fi
done

# A folder of good models only, on two threads a conversion: exit status 0.
rm -f -- "$folder"/*.raw "$folder/clash.tXT" "$folder/dangling.txt"
rmdir -- "$folder/broken.txt"
models+=("clash.txt")
run "$folder" --workers 2 --threads 2 --colour
[ "$status" -eq 0 ] || { cat -- "$log" >&2; fail "exit status $status on good models, not 0"; }
expect_line "All ${#models[@]} converted\.$"
reject_line 'failed'
reject_line 'Completed'  # no progress bar when not on a terminal
compare_all -c

# Usage errors: exit status 2, nothing converted.
expect_usage_error() {
    run "$@"
    [ "$status" -eq 2 ] || { cat -- "$log" >&2; fail "exit status $status for a usage error ($*), not 2"; }
}
rm -f -- "$folder"/*.raw
expect_usage_error "$tmp/no such folder"
expect_usage_error "$folder" --threads 9
expect_usage_error "$folder" --workers 0
expect_usage_error "$folder" --scheduler tcp://127.0.0.1:1 --workers 2
raws=("$folder"/*.raw)
[ "${#raws[@]}" -eq 0 ] || fail "a usage error converted files"

echo "convert_folder: $compared RAW files converted (three runs, plain and --colour)" \
     "on a LocalCluster of 2 workers, all equal to the program's; the broken files and a" \
     "name clash reported"
