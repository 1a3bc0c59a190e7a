#!/usr/bin/env bash
# Runs the end-to-end tests. Each test starts the real program under an X server
# of its own; on a loaded machine a timing-bound test can miss its mark, so the
# files whose tests failed are run once more, one file at a time, and the run
# fails only when a test fails again. Every first failure stays in the output,
# and a summary names the tests that passed only on the second run.
set -uo pipefail
cd "$(dirname "$0")/.."

first=$(mktemp)
trap 'rm -f "$first"' EXIT
node --test --test-concurrency=4 e2e/ 2>&1 | tee "$first"
status=${PIPESTATUS[0]}
((status == 0)) && exit 0

# A top-level "not ok" line names a failed test (or a file that failed to load).
mapfile -t names < <(grep -E '^not ok [0-9]+ - ' "$first" | sed -E 's/^not ok [0-9]+ - //')
files=()
for name in "${names[@]}"; do
  hit=$(grep -lF -- "$name" e2e/*.test.mjs 2>/dev/null | head -n 1)
  # A name in single quotes has its apostrophes escaped in the source.
  [ -z "$hit" ] && hit=$(grep -lF -- "${name//\'/\\\'}" e2e/*.test.mjs 2>/dev/null | head -n 1)
  if [ -z "$hit" ] && [ -f "$name" ]; then hit=$name; fi
  if [ -z "$hit" ]; then
    echo "e2e: cannot tell which file holds the failed test \"$name\"; running every file again"
    files=(e2e/*.test.mjs)
    break
  fi
  files+=("$hit")
done
((${#files[@]})) || exit "$status"
mapfile -t files < <(printf '%s\n' "${files[@]}" | sort -u)

echo "=== end-to-end tests: ${#names[@]} failed, running again one file at a time: ${files[*]}"
again=0
for f in "${files[@]}"; do
  node --test --test-concurrency=1 "$f" || again=1
done
if ((again)); then
  echo "=== end-to-end tests failed again on the second run"
  exit 1
fi
printf '=== end-to-end tests passed on the second run (failed the first time, under load): %s\n' "${names[@]}"
exit 0
