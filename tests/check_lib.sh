# The checks of the program tests: one "ok"/"FAIL" line each, counted.
# Sourced by the tests/*_test.sh scripts that drive fluxskel-batch.
PASSED=0
FAILED=0
pass() { PASSED=$((PASSED + 1)); echo "ok   $1"; }
fail() { FAILED=$((FAILED + 1)); echo "FAIL $1"; }
check() {  # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}
