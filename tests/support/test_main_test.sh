#!/bin/sh
# A test program started by hand writes nothing where it is started: its
# cases work in a scratch folder beside the program, removed when they pass;
# a failed case's folder is kept, and its path printed, also when the case
# crashes and when a later repetition of it passes. A run whose every case
# was skipped ends with status 77; one whose filter matches no case fails.
#
# Usage: test_main_test.sh <scratch_folder_cases program>
. "$(dirname "$0")/shell_checks.sh"

top=$(mktemp -d) || { echo "FAILED: cannot make a folder to start from"; exit 1; }
trap 'rm -rf "$top"' EXIT
# A copy of its own, whose scratch folder beside it nothing else writes in.
program="$top/cases"
cp "$1" "$program" || { echo "FAILED: cannot copy $1"; exit 1; }
scratch_home="$program.work"
start="$top/start"
mkdir "$start" && cd "$start" || { echo "FAILED: cannot work in $start"; exit 1; }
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

# A case that fails in one repetition and passes in the next keeps the
# files of the failed one.
out=$(SCRATCH_FOLDER_CASES_FAIL_ONCE=1 "$program" --gtest_filter=ScratchFolder.FailsOnceWhenAsked --gtest_repeat=2 2>&1) &&
  fail "the run with a failed repetition passed"
kept=$(echo "$out" | sed -n 's/^Files of ScratchFolder.FailsOnceWhenAsked are kept in //p')
[ -n "$kept" ] || fail "the failed repetition did not say where its files are"
[ "$(cat "$kept/evidence.txt" 2>/dev/null)" = "run 1" ] ||
  fail "the failed repetition's files are not in $kept: $(ls -A "$kept" 2>&1)"
[ -z "$(ls -A)" ] || fail "the repeated run left files where it was started: $(ls -A)"
case "$kept" in
"$scratch_home"/*) rm -rf "${kept%/ScratchFolder.FailsOnceWhenAsked}" ;;
*) fail "the kept folder $kept is not beside the program" ;;
esac

# A case that crashes never ends in order; the run said at its start where
# its cases work, and the crashed case's folder is there.
out=$(SCRATCH_FOLDER_CASES_CRASH=1 "$program" --gtest_filter=ScratchFolder.CrashesWhenAsked 2>&1) &&
  fail "the crashing run passed"
run_folder=$(echo "$out" | sed -n 's|^The cases of this run work in \(.*\)/<Suite.Case>$|\1|p')
[ -n "$run_folder" ] || fail "the crashing run did not say where its cases work: $out"
[ "$(cat "$run_folder/ScratchFolder.CrashesWhenAsked/evidence.txt" 2>/dev/null)" = crashed ] ||
  fail "the crashed case's file is not in $run_folder/ScratchFolder.CrashesWhenAsked"
case "$run_folder" in
"$scratch_home"/*) rm -rf "$run_folder" ;;
*) fail "the crashed run's folder $run_folder is not beside the program" ;;
esac

# A run whose every case skipped says so in its status; a run with a case
# that passed does not.
"$program" --gtest_filter=ScratchFolder.FailsWhenAskedAndLeavesItsFile >/dev/null 2>&1
status=$?
[ "$status" = 77 ] || fail "a run of skipped cases ended with status $status, not 77"
"$program" --gtest_filter='ScratchFolder.FailsWhenAskedAndLeavesItsFile:ScratchFolder.ACaseWritesInAFolderOfItsOwn' \
  >/dev/null 2>&1 || fail "a run with a skipped case and a passing one failed"
out=$("$program" --gtest_filter=NoSuch.Case 2>&1) && fail "a run whose filter matches no case passed: $out"
[ "$(ls -A "$scratch_home")" = "$before" ] || fail "the runs left folders beside the program: $(ls -A "$scratch_home")"

report
