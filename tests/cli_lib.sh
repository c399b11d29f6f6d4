# Helpers of the command-line tests: counted checks. Sourced by the
# tests/*_test.sh scripts of the programs.
PASSED=0
FAILED=0
pass() { PASSED=$((PASSED + 1)); echo "ok   $1"; }
fail() { FAILED=$((FAILED + 1)); echo "FAIL $1"; }
check() {  # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}
require_built() {  # require_built EXECUTABLE...: the test fails at once when one is missing
    local exe
    for exe in "$@"; do
        [ -x "$exe" ] || { echo "FAIL: $exe not built"; exit 1; }
    done
}
