#!/bin/sh
# A test program started by hand writes nothing where it is started: its
# cases work in a scratch folder beside the program, removed when they pass;
# a failed case's folder is kept, and its path printed.
#
# Usage: test_main_test.sh <scratch_folder_cases program>
program=$(realpath "$1")
scratch_home="$program.work"
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
start="$top/start"
mkdir "$start" && cd "$start" || exit 1
mkdir -p "$scratch_home"
before=$(ls -A "$scratch_home")

"$program" >../out.log 2>&1 || fail "the passing run failed: $(cat ../out.log)"
rm -f ../out.log
[ -z "$(ls -A)" ] || fail "the passing run left files where it was started: $(ls -A)"
[ "$(ls -A "$scratch_home")" = "$before" ] || fail "the passing run left its scratch folder behind"

# Runs that run no case make no scratch folder.
for flag in --help --gtest_list_tests; do
  "$program" "$flag" >/dev/null 2>&1 || fail "$flag failed"
  [ -z "$(ls -A)" ] || fail "$flag left files where it was started: $(ls -A)"
  [ "$(ls -A "$scratch_home")" = "$before" ] || fail "$flag left a scratch folder"
done

out=$(SCRATCH_FOLDER_CASES_FAIL=1 "$program" 2>&1) && fail "the failing run passed"
kept=$(echo "$out" | sed -n 's/^Files of ScratchFolder.FailsWhenAskedAndLeavesItsFile are kept in //p')
[ -n "$kept" ] || fail "the failing run did not say where its files are"
[ "$(cat "$kept/evidence.txt" 2>/dev/null)" = kept ] || fail "the failed case's file is not in $kept"
[ -z "$(ls -A)" ] || fail "the failing run left files where it was started: $(ls -A)"
[ "$(ls -A "$(dirname "$kept")" | grep -v '^suite.txt$')" = "$(basename "$kept")" ] ||
  fail "cases that passed left folders beside the failed one"
case "$kept" in
"$scratch_home"/*) rm -rf "$(dirname "$kept")" ;;
*) fail "the kept folder $kept is not beside the program" ;;
esac

if [ "$failures" -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo passed
