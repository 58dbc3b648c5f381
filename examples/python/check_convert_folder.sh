#!/bin/bash
# Checks examples/python/convert_folder.py on a LocalCluster of two worker
# processes: a folder of awkwardly named models (a blank, a leading dash,
# quotes, non-ASCII, a newline, upper-case .TXT, more than one point), a
# folder and a dangling link named like models, and two models whose
# outputs would be the same file. Every RAW file must be byte for byte what
# the meshcvt program writes for the same model, with and without colour;
# the broken entries and the clash must be listed as failed (exit status 1),
# the warnings listed for the right files, and a folder of good models must
# give exit status 0. FIFOs, a socket and a device named like models, next
# to good models, must be listed as failed without the run waiting on them
# (every run has a timeout that catches a hang). Ctrl-C to the run's process
# group must end it promptly with status 130, no process of the group left
# and no half-written RAW file. A cluster started apart, whose workers
# cannot import the modules beside the script, must convert with
# --scheduler all the same.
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

run_timeout=120  # seconds for a run: far more than one takes, so as to catch a hang
tmp=$(mktemp -d)
group=  # the process group of the run that is interrupted, while it runs
apart=  # the process groups of the cluster started apart, while it runs
cleanup() {
    if [ -n "$group" ]; then kill -KILL -- "-$group" 2> /dev/null || true; fi
    for leader in $apart; do kill -KILL -- "-$leader" 2> /dev/null || true; done
    rm -rf -- "$tmp"
}
trap cleanup EXIT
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
    timeout "$run_timeout" "$python" "$script" "$@" > "$log" 2>&1 || status=$?
    [ "$status" -ne 124 ] || { cat -- "$log" >&2; fail "no end within $run_timeout s: $*"; }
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

# FIFOs, a socket and a device named like models, directly and through
# links, next to good models: listed as failed without being opened (a
# FIFO's open would wait for a writer for ever), the good ones converted.
# A model whose output is a link to it fails as the same file, named by
# its names in the folder, not by the task's name for the open file.
irregular=$tmp/irregular
mkdir -- "$irregular"
cp -- "$cube" "$irregular/good.txt"
no_colour > "$irregular/plain.TXT"
mkfifo -- "$irregular/x.txt"
ln -s -- x.txt "$irregular/link to fifo.txt"
ln -s -- /dev/null "$irregular/null.txt"
cp -- "$cube" "$irregular/same.txt"
ln -s -- same.txt "$irregular/same.raw"
irregular_failed=4
socket=no
if "$python" -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' \
        "$irregular/s.txt" 2> /dev/null; then
    socket=yes
    irregular_failed=5
fi
run "$irregular" --workers 2
[ "$status" -eq 1 ] || { cat -- "$log" >&2; fail "exit status $status with a FIFO, not 1"; }
expect_line "^$irregular_failed of $((irregular_failed + 2)) failed:"
expect_line "^  same\.txt +SameFileError +.*: '[^']*/same\.txt' and '[^']*/same\.raw'\$"
reject_line '/proc/|/dev/fd/'
cmp -s -- "$cube" "$irregular/same.txt" || fail "same.txt was changed"
expect_line '^  x\.txt +NotRegularFileError +not a regular file: a FIFO$'
expect_line '^  link to fifo\.txt +NotRegularFileError +not a regular file: a FIFO$'
expect_line '^  null\.txt +NotRegularFileError +not a regular file: a character device$'
if [ "$socket" = yes ]; then
    expect_line '^  s\.txt +NotRegularFileError +not a regular file: a socket$'
fi
for model in good.txt plain.TXT; do
    "$program" "$irregular/$model" "$reference/irregular.raw" > /dev/null ||
        fail "the program failed on $model"
    cmp -s -- "$reference/irregular.raw" "$irregular/$(raw_of "$model")" ||
        fail "$(raw_of "$model") differs from the program's RAW file"
    rm -f -- "$reference/irregular.raw"
done
[ -p "$irregular/x.txt" ] || fail "x.txt is no longer a FIFO"
raws=("$irregular"/*.raw)
[ "${#raws[@]}" -eq 3 ] ||
    fail "RAW files besides the good models' and the link same.raw: $(printf '%q ' "${raws[@]}")"
# A FIFO that takes a model's place after the folder was listed: the task
# itself opens it without waiting, and refuses it.
outcome=$(timeout "$run_timeout" "$python" -c '
import sys
sys.path.insert(0, sys.argv[1])
import convert_task
outcome = convert_task.convert_one("x.txt", sys.argv[2], sys.argv[3], False, 1)
print(outcome["error_type"], outcome["error_message"], sep=": ")
' "$here" "$irregular/x.txt" "$irregular/x.raw") || fail "converting a FIFO by itself: status $?"
[ "$outcome" = "NotRegularFileError: not a regular file: a FIFO" ] ||
    fail "converting a FIFO by itself gave: $outcome"
[ ! -e "$irregular/x.raw" ] || fail "converting a FIFO by itself wrote x.raw"

# Ctrl-C: the run, in a process group of its own as a terminal's job is,
# on enough work to be still converting, is sent SIGINT, to every process
# of the group as a terminal sends it. It must end soon with status 130,
# leave no process of the group running and no half-written RAW file: all
# that are left equal the program's.
busy=$tmp/busy
mkdir -- "$busy"
# Models that take seconds each to convert on any machine, in no room on
# disk: the cube, 8 GB of NUL bytes (a hole in a sparse file; one line that
# is no triangle), the cube again. The program's RAW file for them is the
# one for the same with 10 NUL bytes.
make_busy() {  # $1 the number of NUL bytes, then the models to write
    "$python" -c '
import os, sys
cube = open(sys.argv[1], "rb").read()
for name in sys.argv[3:]:
    with open(name, "wb") as model:
        model.write(cube + b"\n")
        model.seek(int(sys.argv[2]), os.SEEK_CUR)
        model.write(b"\n" + cube)
' "$cube" "$@"
}
make_busy 8000000000 "$busy/m00.txt"
[ "$(du -k -- "$busy/m00.txt" | cut -f1)" -lt 1024 ] ||
    fail "the file system of $tmp keeps no holes in files: the Ctrl-C check needs them"
make_busy 8000000000 "$busy"/m{01..19}.txt
make_busy 10 "$reference/busy.txt"
"$program" "$reference/busy.txt" "$reference/busy.raw" > /dev/null ||
    fail "the program failed on the busy model"
log=$tmp/log
# A shell starts a background command with SIGINT ignored, which Python
# keeps: undo that, then start the run as the leader of a new session and
# process group, which a terminal's Ctrl-C would reach whole.
"$python" -c '
import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.setsid()
os.execv(sys.argv[1], sys.argv[1:])
' "$python" "$script" "$busy" --workers 2 > "$log" 2>&1 &
group=$!
for _ in $(seq 600); do  # a minute at the most for the first conversion to start
    raws=("$busy"/*.raw)
    [ "${#raws[@]}" -eq 0 ] || break
    kill -0 "$group" 2> /dev/null || break
    sleep 0.1
done
[ "${#raws[@]}" -gt 0 ] || { cat -- "$log" >&2; fail "no conversion started within a minute"; }
sleep 2  # into the conversions, which take seconds
kill -0 "$group" 2> /dev/null || { cat -- "$log" >&2; fail "the run to interrupt ended by itself"; }
kill -INT -- "-$group"
for _ in $(seq 300); do  # 30 s at the most
    kill -0 "$group" 2> /dev/null || break
    sleep 0.1
done
if kill -0 "$group" 2> /dev/null; then cat -- "$log" >&2; fail "no end within 30 s of SIGINT"; fi
status=0
wait "$group" || status=$?
[ "$status" -eq 130 ] || { cat -- "$log" >&2; fail "exit status $status after SIGINT, not 130"; }
for _ in $(seq 50); do  # 5 s at the most for the group to empty (zombies are gone)
    left=$(ps -e -o pgid=,stat=,pid=,args= | awk -v group="$group" '$1 == group && $2 !~ /^Z/')
    [ -n "$left" ] || break
    sleep 0.1
done
[ -z "$left" ] || fail "processes of the group left after SIGINT: $left"
group=
expect_line '^convert_folder\.py: interrupted$'
reject_line 'Traceback|Error'
raws=("$busy"/*.raw)
[ "${#raws[@]}" -lt 20 ] || fail "the interrupted run converted every model"
for raw in "${raws[@]}"; do
    cmp -s -- "$reference/busy.raw" "$raw" || fail "$raw was left half written by the interrupt"
done
interrupted_raws=${#raws[@]}

# A cluster started apart, as --scheduler takes one: a scheduler and two
# workers, each in a session of its own, run from a folder where the
# modules beside the script cannot be imported, PYTHONPATH unset. The task,
# sent by value, must convert all the same, and refuse the folder named
# like a model itself.
remote=$tmp/remote
mkdir -- "$remote" "$remote/models" "$remote/work"
cp -- "$cube" "$remote/models/a.b.c.txt"
no_colour > "$remote/models/plain.TXT"
mkdir -- "$remote/models/broken.txt"
(cd -- "$remote/work" && ! env -u PYTHONPATH "$python" -c 'import convert_task' 2> /dev/null) ||
    fail "convert_task.py can be imported where the workers run"
start_apart() {  # $1 the log, then a module of distributed's and its options
    local log=$1
    shift
    (cd -- "$remote/work" && exec env -u PYTHONPATH "$python" -c '
import os, sys
os.setsid()
os.execv(sys.argv[1], sys.argv[1:])
' "$python" -m "$@") > "$log" 2>&1 &
    apart="$apart $!"
}
start_apart "$remote/scheduler.log" distributed.cli.dask_scheduler --host 127.0.0.1 --port 0 \
    --no-dashboard --scheduler-file "$remote/scheduler.json"
address=
for _ in $(seq 300); do  # 30 s at the most for the scheduler to say where it is
    address=$("$python" -c 'import json, sys; print(json.load(open(sys.argv[1]))["address"])' \
        "$remote/scheduler.json" 2> /dev/null) && break
    sleep 0.1
done
[ -n "$address" ] || { cat -- "$remote/scheduler.log" >&2; fail "no scheduler within 30 s"; }
start_apart "$remote/worker.log" distributed.cli.dask_worker --scheduler-file \
    "$remote/scheduler.json" --nworkers 2 --nthreads 1 --no-dashboard \
    --local-directory "$remote/work"
run "$remote/models" --colour --scheduler "$address"
if [ "$status" -ne 1 ]; then
    cat -- "$log" "$remote/worker.log" >&2
    fail "exit status $status with --scheduler, not 1"
fi
expect_line '^1 of 3 failed:'
expect_line '^  broken\.txt +IsADirectoryError +.*broken\.txt'
for model in a.b.c.txt plain.TXT; do
    "$program" -c "$remote/models/$model" "$reference/remote.raw" > /dev/null ||
        fail "the program failed on $model"
    cmp -s -- "$reference/remote.raw" "$remote/models/$(raw_of "$model")" ||
        fail "$(raw_of "$model") from the cluster started apart differs from the program's"
    rm -f -- "$reference/remote.raw"
done
for leader in $apart; do kill -TERM -- "-$leader"; done
for _ in $(seq 300); do  # 30 s at the most for both groups to empty
    left=$(ps -e -o pgid=,stat=,pid=,args= |
        awk -v groups="$apart " '$2 !~ /^Z/ && index(groups, " " $1 " ")')
    [ -n "$left" ] || break
    sleep 0.1
done
[ -z "$left" ] || fail "processes of the cluster started apart left after SIGTERM: $left"
for leader in $apart; do wait "$leader" || true; done
apart=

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

socket_shown=
[ "$socket" = no ] || socket_shown=" and a socket"
echo "convert_folder: $compared RAW files converted (three runs, plain and --colour)" \
     "on a LocalCluster of 2 workers, all equal to the program's; the broken files and a" \
     "name clash reported; FIFOs, a character device${socket_shown} listed as failed," \
     "the models beside them converted; Ctrl-C ended a run with 130, no process of its" \
     "group left, no RAW file half written ($interrupted_raws whole ones kept); a cluster" \
     "started apart, whose workers cannot import the modules beside the script, converted" \
     "with --scheduler"
