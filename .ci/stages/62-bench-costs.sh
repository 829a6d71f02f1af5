#!/usr/bin/env bash
# The node heap's cost gate: counts our side of a reduced set of the heap
# and search workloads under cachegrind, on x86-64 and -m32 (bench/costs.py
# --gate), and fails when any workload's instructions or simulated branch
# mispredicts per operation rose more than 2 % over the committed figures in
# bench/results/costs.txt. Counts, not times: they are the same on every
# run of the same build, whatever else the machine does. A rise that is
# meant is committed with the refresh command that the failure prints, so
# that the diff of costs.txt shows it in review. Then the comparison itself
# is tried on tables made from the one just counted, and the driver's
# counting mode on a name it does not have.
set -euo pipefail
cd "$(dirname "$0")/../.."

bench/costs.py --gate bench/results/costs.txt
measured=build/bench/costs-gate.txt

# Cases: the field of x86-64 push_pop_random/1024 changed in the committed
# copy (5: instructions, 6: mispredicts; "gone": the row left out), the
# factor, and what the comparison must say: a committed figure 3 % lower is
# a rise past the limit, 1 % lower is within it, 3 % higher is a fall.
fix=build/bench/costs-gate-cases
rm -rf "$fix"
mkdir -p "$fix"
while read -r field factor status want; do
  awk -v f="$field" -v k="$factor" '
    $1 == "x86-64" && $2 == "push_pop_random/1024" {
      if (f == "gone") next
      $f = sprintf("%.3f", $f * k)
    }
    { print }' "$measured" >"$fix/committed.txt"
  got=0
  bench/costs.py --compare "$measured" "$fix/committed.txt" >"$fix/out" 2>&1 || got=$?
  if [ "$got" -ne "$status" ] || ! grep -q "$want" "$fix/out"; then
    echo "cost gate: field $field times $factor gave status $got, wanted $status and '$want':" >&2
    cat "$fix/out" >&2
    exit 1
  fi
done <<'CASES'
5 0.97 1 x86-64 push_pop_random/1024: instructions per op rose +3.1 %
6 0.97 1 x86-64 push_pop_random/1024: mispredicts per op rose +3.1 %
5 0.99 0 none rose more than 2 %
5 1.03 0 x86-64 push_pop_random/1024: instructions per op fell -2.9 %
gone 1 1 x86-64 push_pop_random/1024: no committed figure
CASES

status=0
build/bench/bench/heap_driver --count no_such_workload ours 1 >/dev/null 2>"$fix/err" || status=$?
if [ "$status" -ne 1 ] || ! grep -q "no workload is called no_such_workload" "$fix/err"; then
  echo "heap_driver --count of an unknown workload: status $status, wanted 1 and its name" >&2
  exit 1
fi
echo "cost gate: passed, and its comparison fails and passes where it should"
