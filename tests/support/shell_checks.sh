# Sourced by the shell tests: `fail MESSAGE` counts a failed check and says
# which; `report` ends the test, failed when any check failed.
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
report() {
  if [ "$failures" -gt 0 ]; then
    echo "$failures failed"
    exit 1
  fi
  echo passed
  exit 0
}
