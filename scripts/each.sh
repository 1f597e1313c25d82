# Sourced by the scripts that run one step per build type or target:
#   each "FAILED on" "All tests passed on" step item...
# runs `step item` for every item and carries on past a failing one; at the
# end it names the items that failed (status 1), or all of them.
each() {
  local failed_label=$1 passed_label=$2 step=$3
  shift 3
  local failed=() item
  for item in "$@"; do
    "$step" "$item" || failed+=("$item")
  done
  if [ ${#failed[@]} -ne 0 ]; then
    echo "$failed_label: ${failed[*]}"
    return 1
  fi
  echo "$passed_label: $*"
}
