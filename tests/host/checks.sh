# What the command-line host's shell tests share: a scratch directory $dir
# (named after $scratch) removed at exit, and the checks with their count.
# A test sets scratch, then sources this file: . "$(dirname "$0")/checks.sh"
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/sablex-$scratch-XXXXXX")
trap 'rm -rf "$dir"' EXIT
failed=0
passed=0

check() {  # name expected actual
    if [ "$2" = "$3" ]; then
        passed=$((passed + 1))
    else
        echo "FAIL: $1: expected '$2', got '$3'"
        failed=$((failed + 1))
    fi
}

# The count, and the script's exit status: 0 when every check passed.
checks_done() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
