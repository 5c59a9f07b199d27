#!/bin/sh
# The tests' launcher runs a case the same whatever GoogleTest variables the
# caller has set: a listing is never filtered, and the one case CTest names
# runs once, neither filtered, sharded away nor repeated.
#
# Usage: test_launcher_test.sh <test_launcher.sh> <scratch_folder_cases program>
launcher=$1
. "$(dirname "$0")/shell_checks.sh"

top=$(mktemp -d) || { echo "FAILED: cannot make a folder to work in"; exit 1; }
trap 'rm -rf "$top"' EXIT
# A copy of its own, whose scratch folder no other test looks at.
program="$top/cases"
cp "$2" "$program" || { echo "FAILED: cannot copy $2"; exit 1; }
cd "$top" || exit 1
# The whole list, from an environment of nothing.
full=$(env -i "$program" --gtest_list_tests)
[ "$(echo "$full" | grep -c '^  ')" -ge 4 ] || fail "the program lists too few cases: $full"
for filter in GTEST_FILTER TESTBRIDGE_TEST_ONLY; do
  listed=$(env "$filter=Nothing*" sh "$launcher" "$program" --gtest_list_tests)
  [ "$listed" = "$full" ] || fail "with $filter set, the listing was: $listed"
done

for shard in 0 1 2; do
  out=$(GTEST_FILTER='Nothing*' TESTBRIDGE_TEST_ONLY='Nothing*' GTEST_TOTAL_SHARDS=3 GTEST_SHARD_INDEX=$shard \
    GTEST_REPEAT=3 sh "$launcher" "$program" --gtest_filter=ScratchFolder.ACaseWritesInAFolderOfItsOwn 2>&1) ||
    fail "shard $shard: the case failed: $out"
  [ "$(echo "$out" | grep -c '^\[ *OK \] ScratchFolder.ACaseWritesInAFolderOfItsOwn')" = 1 ] ||
    fail "with GTEST_SHARD_INDEX=$shard, GTEST_REPEAT=3 and filters set, the case did not run exactly once: $out"
done

report
