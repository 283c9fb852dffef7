#!/usr/bin/env bash
# cmake/windows/wine-run.sh with a stand-in for Wine: only a program that ended with an error
# status before writing anything is started again (at most three starts in all), each start
# failure is reported, and everything else passes through once, streams kept apart.
# Usage: WineRunTest.sh <path of wine-run.sh>
set -u
wine_run="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/dravelune-wine-run-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT
failures=0

# The stand-in "wine" runs `behaviour` for the program: the number of earlier starts is in
# $starts; "silent N" fails without output on the first N starts, then prints and succeeds.
cat >"$work/wine" <<'STANDIN'
#!/usr/bin/env bash
count="$WORK/starts"
starts=$(cat "$count" 2>/dev/null || echo 0)
echo $((starts + 1)) >"$count"
case "$BEHAVIOUR" in
  silent\ *) ((starts < ${BEHAVIOUR#silent })) && exit 1; echo "ran $*"; exit 0 ;;
  crash-with-output) echo "partial"; echo "boom" >&2; exit 3 ;;
  quiet-success) exit 0 ;;
esac
STANDIN
chmod +x "$work/wine"

# behaviour | expected status | starts | start failures logged | stdout | text in stderr ("" for
# an empty stderr)
check() {
  local behaviour="$1" status="$2" starts="$3" logged="$4" stdout="$5" stderr="$6"
  rm -f "$work/starts" "$work/log"
  BEHAVIOUR="$behaviour" WORK="$work" DRAVELUNE_WINE_START_LOG="$work/log" \
    "$wine_run" "$work/wine" prog.exe --flag >"$work/out" 2>"$work/err"
  local got=$?
  local got_starts got_logged
  got_starts=$(cat "$work/starts")
  got_logged=0
  [ -f "$work/log" ] && got_logged=$(wc -l <"$work/log")
  local stderr_ok=true
  if [ -z "$stderr" ]; then
    [ -s "$work/err" ] && stderr_ok=false
  else
    grep -qF -- "$stderr" "$work/err" || stderr_ok=false
  fi
  if [ "$got" != "$status" ] || [ "$got_starts" != "$starts" ] || [ "$got_logged" != "$logged" ] ||
    [ "$(cat "$work/out")" != "$stdout" ] || ! $stderr_ok; then
    echo "FAILED: $behaviour: status $got (want $status), starts $got_starts (want $starts)," \
      "logged $got_logged (want $logged), stdout '$(cat "$work/out")', stderr '$(cat "$work/err")'"
    failures=$((failures + 1))
  fi
}

check "silent 0" 0 1 0 "ran prog.exe --flag" ""
check "silent 2" 0 3 2 "ran prog.exe --flag" "prog.exe --flag ended with status 1 without any output; started again (attempt 3 of 3)"
check "silent 3" 1 3 3 "" "giving up"
check crash-with-output 3 1 0 "partial" "boom"
check quiet-success 0 1 0 "" ""

[ "$failures" -eq 0 ] && echo "all cases passed"
exit $((failures > 0))
