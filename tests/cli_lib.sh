# Helpers of the command-line tests: counted checks, the test's own folder
# and the program's runs. Sourced by the tests/*_test.sh scripts of the
# programs.
#
# A failed check prints what a reader needs to see why without running the
# test again: the command, its status, the end of its stderr and, when the
# test ran the program through run, that run's command line, status and
# stderr. The test's folder stays after a failure (its path is printed).
PASSED=0
FAILED=0
T=""          # the test's folder (test_folder)
CHECK_ERR=""  # a check's stderr while it runs (beside T)
LAST_RUN=""   # run's last command line, and the folder it ran in
LAST_RUN_DIR=""

pass() { PASSED=$((PASSED + 1)); echo "ok   $1"; }
fail() { FAILED=$((FAILED + 1)); echo "FAIL $1"; }

quoted() {  # the words as a shell reads them back, in single quotes where needed
    local word out=""
    for word in "$@"; do
        if [[ $word =~ ^[A-Za-z0-9_./=:@%+,-]+$ ]]; then out+=" $word"; else out+=" '${word//\'/\'\\\'\'}'"; fi
    done
    printf '%s' "${out# }"
}
tail_of() {  # tail_of FILE: its last 10 lines, indented
    if [ -s "$1" ]; then tail -n 10 "$1" | sed 's/^/       | /'; else echo "       (empty)"; fi
}

check() {  # check DESCRIPTION COMMAND...: passes when COMMAND's status is 0
    local what=$1 rc
    shift
    if [ -n "$CHECK_ERR" ]; then "$@" 2>"$CHECK_ERR"; else "$@"; fi
    rc=$?
    if [ "$rc" = 0 ]; then
        [ -s "$CHECK_ERR" ] && cat "$CHECK_ERR" >&2
        pass "$what"
        return 0
    fi
    fail "$what"
    local command
    command=$(quoted "$@")
    [ "${#command}" -le 300 ] || command="${command:0:300} ... (${#command} characters)"
    echo "     command: ${command//$'\n'/$'\n'              }"
    echo "     status $rc, stderr:"
    if [ -n "$CHECK_ERR" ]; then tail_of "$CHECK_ERR"; else echo "       (not kept: no test_folder)"; fi
    if [ -n "$LAST_RUN" ]; then
        echo "     the program's last run, in $LAST_RUN_DIR: $LAST_RUN"
        echo "     status $RC, stderr:"
        tail_of "$LAST_RUN_DIR/run.err"
    fi
    return 1
}

# run ARGS...: runs $BATCH with ARGS in the current folder: status in RC,
# stdout in run.out, stderr in run.err (a file, not a terminal).
run() {
    "$BATCH" "$@" >run.out 2>run.err
    RC=$?
    LAST_RUN=$(quoted "$BATCH" "$@")
    LAST_RUN_DIR=$PWD
}

test_folder() {  # test_folder NAME: makes the test's folder T, /tmp/NAME-XXXXXX
    T=$(mktemp -d "/tmp/$1-XXXXXX") || { echo "FAIL: cannot make a temporary folder"; exit 1; }
    CHECK_ERR=$T.check-stderr
}
# test_folder_end STATUS (in the EXIT trap, with the test's status): removes
# T, or keeps it when a check failed or STATUS is not 0, and says where.
test_folder_end() {
    [ -n "$CHECK_ERR" ] && rm -f "$CHECK_ERR"
    [ -n "$T" ] || return 0
    if [ "$FAILED" != 0 ] || [ "${1:-0}" != 0 ]; then
        echo "the test's folder is kept: $T"
    else
        rm -rf "$T"
    fi
}

require_built() {  # require_built EXECUTABLE...: the test fails at once when one is missing
    local exe
    for exe in "$@"; do
        [ -x "$exe" ] || { echo "FAIL: $exe not built"; exit 1; }
    done
}
