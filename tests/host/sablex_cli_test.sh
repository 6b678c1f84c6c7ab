#!/bin/sh
# The command-line host against hostile input: a cancel by SIGINT, SIGTERM or
# --timeout ends the job with code 2 (also for endless input), an output in a
# missing directory is an error, and document text written to a terminal has
# its control characters escaped; the summary after a conversion. Usage:
# sablex_cli_test.sh SABLEX
sablex=$1
scratch=cli
. "$(dirname "$0")/checks.sh"

printf '%%!PS\ndisableinterrupt (go) print { } loop\n' > "$dir/hang.ps"
printf '%%!PS\n(\033[31mred\007\ttab) print\n' > "$dir/escape.ps"

timeout -s KILL 20 "$sablex" "$dir/hang.ps" "$dir/out.svg" --timeout 0.3 2>/dev/null
check "--timeout ends an endless job" 2 $?

timeout -s KILL 20 "$sablex" /dev/zero "$dir/out.svg" --timeout 0.3 2>/dev/null
check "--timeout ends an endless input" 2 $?

for sig in INT TERM; do
    "$sablex" "$dir/hang.ps" "$dir/out.svg" 2>/dev/null &
    pid=$!
    sleep 0.3
    kill -s $sig $pid
    # A hang would keep it here: the watchdog ends it with another code,
    # and goes as soon as it has ended.
    ( i=0; while kill -0 $pid 2>/dev/null && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
      kill -s KILL $pid 2>/dev/null ) >/dev/null 2>&1 &
    wait $pid
    code=$?
    check "SIG$sig ends the job" 2 $code
done

"$sablex" "$dir/hang.ps" "$dir/no-such-dir/out.svg" 2>"$dir/err.txt"
check "an output in a missing directory fails" 3 $?
grep -q "directory does not exist" "$dir/err.txt"
check "and says why" 0 $?

if command -v script >/dev/null 2>&1; then
    script -qc "\"$sablex\" \"$dir/escape.ps\" \"$dir/out.svg\"" /dev/null > "$dir/tty.txt" 2>&1
    grep -q 'x1b\[31mred\\x07	tab' "$dir/tty.txt"
    check "a terminal gets control characters escaped" 0 $?
fi
"$sablex" --quiet "$dir/escape.ps" "$dir/out.svg" 2> "$dir/pipe.txt"
printf '\033[31mred\007\ttab' | cmp -s - "$dir/pipe.txt"
check "a pipe gets the text as it is" 0 $?

# After a conversion: the files written and the pages, or the failure in
# words before its code; --quiet says nothing.
printf '%%!PS\n0 0 moveto 100 100 lineto stroke showpage 10 10 moveto 50 90 lineto stroke showpage\n' > "$dir/two.ps"
"$sablex" "$dir/two.ps" "$dir/two.svg" > "$dir/summary.txt" 2>/dev/null
check "two pages convert" 0 $?
check "the summary names both files" "sablex: 2 page(s), wrote $dir/two.svg, $dir/two-2.svg" "$(cat "$dir/summary.txt")"
"$sablex" "$dir/two.ps" "$dir/two.svg" --quiet > "$dir/quiet.txt" 2>/dev/null
check "--quiet says nothing" "" "$(cat "$dir/quiet.txt")"
printf '%%!PS\n1 0 div\n' > "$dir/fails.ps"
"$sablex" "$dir/fails.ps" "$dir/fails.svg" 2> "$dir/fails.txt" >/dev/null
check "a PostScript error ends with code 1" 1 $?
check "and says so in words" "sablex: the document stopped with a PostScript error (code 1)" "$(tail -n 1 "$dir/fails.txt")"

checks_done
