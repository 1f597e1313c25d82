#!/usr/bin/env bash
# Every performance measurement of the project, in one run (docs/performance.md):
#   1. the steady-state allocation tests of every deliverable;
#   2. the benchmarks of the command kinds and of one scan per deliverable
#      (Google Benchmark, CSV);
#   3. the instructions of one scan per deliverable under callgrind, checked
#      against the counts recorded in bench/instructions.csv;
#   4. the host's exchanges per second against the simulator over a
#      pseudo-terminal, with and without wire timing, and the plot
#      docs/performance.png;
#   5. the time a value set through the host waits for its module (32
#      modules on one line at 115200 baud);
#   6. the edge node under load: 8 buses x 32 modules publishing to a broker
#      (metrics per second, CPU per metric, latencies, memory over a soak of
#      RIO_MQTT_SOAK seconds, default 600);
#   7. the Modbus server under load: 8 clients while 8 buses run (requests
#      per second, latency, memory over a soak of RIO_MODBUS_SOAK seconds,
#      default 600).
#   8. the dashboard: page weight, time to the first live values, and
#      iohost's CPU with five browsers on 8 buses x 32 modules.
# Results go to build/perf-bench/perf/. Fails when a budget does not hold:
# an allocation in a steady-state scan, the instructions of all steady-state
# scans together above half of the baseline in bench/instructions_before.csv
# or any one of them not below its own, the host not reaching 95 % of the
# wire limit at 115200 baud, or a value set through the host waiting longer
# than the longest scan on its line plus one exchange (p99). An
# instruction count more than 10 % above its recorded value is reported (say
# why in the commit, then record the new count with --record).
# Usage: scripts/perf.sh [--record]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

record=0
[ "${1:-}" = "--record" ] && record=1

build=build/perf-bench
out=$build/perf
mkdir -p "$out"
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))

echo "=== configure and build (preset bench)"
cmake --preset bench >/dev/null
alloc_tests=(driver_mx43110_test driver_mx43220_test driver_mx43280_test driver_digital_test driver_mixed_test
             driver_thermo_test)
cmake --build "$build" -j "$jobs" --target rio_bench rio_scan_instructions rio_wire_throughput rio_dead_module_cost rio_write_latency \
  rio_mqtt_gateway rio_modbus_gateway \
  "${alloc_tests[@]}"

failed=()

echo "=== steady-state allocations (1000 scans of every deliverable)"
for t in "${alloc_tests[@]}"; do
  if ! "$(find "$build/tests/drivers" -name "$t" -type f -perm -u+x | head -1)" \
       --gtest_filter='*SteadyState*' --gtest_brief=1; then
    failed+=("allocations ($t)")
  fi
done

echo "=== benchmarks: command kinds and steady-state scans"
"$build/bench/rio_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.2 --benchmark_out="$out/bench.csv" --benchmark_out_format=csv
# A benchmark that could not measure (a reply refused, no steady state)
# reports an error instead of a time.
if grep -q '^"[^"]*",.*,true,' "$out/bench.csv"; then
  failed+=("benchmarks: $(grep -c '^"[^"]*",.*,true,' "$out/bench.csv") reported errors (see $out/bench.csv)")
fi

echo "=== instructions per scan (callgrind, 1000 scans each)"
scans=1000
echo "deliverable,exchanges,request_chars,reply_chars,instructions_per_scan" > "$out/instructions.csv"
for d in $("$build/bench/rio_scan_instructions" --list); do
  if ! line=$(valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/callgrind.$d" \
                "$build/bench/rio_scan_instructions" "$d" "$scans" 2>"$out/valgrind.$d.log"); then
    failed+=("instructions of $d (see $out/valgrind.$d.log)")
    continue
  fi
  total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$out/callgrind.$d")
  fields=$(echo "$line" | sed 's/.*exchanges=\([0-9]*\) request_chars=\([0-9]*\) reply_chars=\([0-9]*\).*/\1,\2,\3/')
  echo "$d,$fields,$(( total / scans ))" >> "$out/instructions.csv"
done
column -s, -t "$out/instructions.csv"
# The budget: all scans together at most half of the baseline's sum.
total_scans=$(awk -F, 'FNR > 1 { s += $5 } END { print s + 0 }' "$out/instructions.csv")
baseline=$(awk -F, 'FNR > 1 { s += $5 } END { print s + 0 }' bench/instructions_before.csv)
echo "all scans: $total_scans instructions; baseline $baseline, budget $(( baseline / 2 ))"
if [ $(( total_scans * 2 )) -gt "$baseline" ]; then
  failed+=("instructions of all scans: $total_scans, above half of the baseline ($baseline)")
fi
# ... and every deliverable below its own baseline.
while read -r above; do
  failed+=("instructions of $above")
done < <(awk -F, 'NR == FNR { if (FNR > 1) before[$1] = $5; next }
                  FNR > 1 && ($1 in before) && $5 >= before[$1] { printf "%s: %d, not below its baseline %d\n", $1, $5, before[$1] }' \
              bench/instructions_before.csv "$out/instructions.csv")
awk -F, 'NR == FNR { if (FNR > 1) before[$1] = $5; next }
          FNR > 1 && ($1 in before) { print $1 "," before[$1] "," $5 }' \
  bench/instructions_before.csv "$out/instructions.csv" > "$out/instructions_joined.csv"
gnuplot -e "csv='$out/instructions_joined.csv'; png='docs/instructions.png'" bench/instructions.gp
echo "plot: docs/instructions.png"
if [ "$record" -eq 1 ]; then
  cp "$out/instructions.csv" bench/instructions.csv
  echo "recorded in bench/instructions.csv"
else
  # Compare with the recorded counts: a rise above 10 % needs a reason.
  awk -F, 'NR == FNR { if (FNR > 1) recorded[$1] = $5; next }
           FNR > 1 && ($1 in recorded) && $5 > recorded[$1] * 1.10 {
             printf "instructions of %s rose from %d to %d per scan (+%.1f %%): say why in the commit\n",
                    $1, recorded[$1], $5, 100 * ($5 / recorded[$1] - 1) }
           FNR > 1 && !($1 in recorded) { printf "%s has no recorded instruction count\n", $1 }' \
    bench/instructions.csv "$out/instructions.csv"
fi

echo "=== the host against the simulator (pseudo-terminal, wire timing)"
"$build/bench/rio_wire_throughput" --csv "$out/wire.csv" 2>"$out/wire.log" || failed+=("throughput runs")
# The budget: the host reaches 95 % of the limit at 115200 baud. Other
# programs on the machine only ever slow a run down, so the best of the
# runs says what the host reaches; the table reports the median too.
ratio=$(awk -F, '$1 == "host" && $2 == 115200 && $3 == 1 { print $10 }' "$out/wire.csv")
if awk -v r="${ratio:-0}" 'BEGIN { exit !(r < 0.95) }'; then
  failed+=("host at 115200 baud: ${ratio:-no result} of the wire limit at best, below 0.95")
fi
gnuplot -e "csv='$out/wire.csv'; png='docs/performance.png'" bench/performance.gp
echo "plot: docs/performance.png"

echo "=== a module that never answers, beside one that does"
"$build/bench/rio_dead_module_cost" --seconds 20 | tee "$out/dead_module.txt" || failed+=("dead module runs")

echo "=== a value set through the host: 32 modules on one line at 115200 baud"
"$build/bench/rio_write_latency" --samples 500 | tee "$out/write_latency.txt" \
  || failed+=("a set waited longer than the scan in progress and one exchange (p99)")

echo "=== the edge node: 8 buses x 32 modules to one broker (soak ${RIO_MQTT_SOAK:-600} s)"
"$build/bench/rio_mqtt_gateway" --seconds 10 --probes 200 --soak "${RIO_MQTT_SOAK:-600}" | tee "$out/mqtt_gateway.txt" \
  || failed+=("edge node runs")

echo "=== the Modbus server: 8 clients while 8 buses run (soak ${RIO_MODBUS_SOAK:-600} s)"
"$build/bench/rio_modbus_gateway" --seconds 10 --soak "${RIO_MODBUS_SOAK:-600}" | tee "$out/modbus_gateway.txt" \
  || failed+=("Modbus server runs")

echo "=== the dashboard: page weight, first live values, CPU with five browsers (8 buses x 32 modules)"
cmake --build "$build" -j "$jobs" --target iohost
node bench/dashboard_bench.mjs "$build/tools/iohost/iohost" --seconds 20 | tee "$out/dashboard.txt" \
  || failed+=("dashboard runs")

# The figures as the tables of docs/performance.md (medians, CPU time).
{
  echo "| command kind | CPU ns | request chars | reply chars |"
  echo "|---|---:|---:|---:|"
  awk -F, '/^"command\/.*_median"/ { gsub(/"/, "", $1); sub(/^command\//, "", $1); sub(/_median$/, "", $1)
           printf "| %s | %.0f | %d | %d |\n", $1, $4, $13, $12 }' "$out/bench.csv"
  echo
  echo "| deliverable | exchanges | request + reply chars | wire ms at 115200 | CPU ns per scan | instructions per scan |"
  echo "|---|---:|---:|---:|---:|---:|"
  awk -F, 'NR == FNR { if (FNR > 1) instructions[$1] = $5; next }
           /^"scan\/.*_median"/ { gsub(/"/, "", $1); sub(/^scan\//, "", $1); sub(/_median$/, "", $1)
           printf "| %s | %d | %d + %d | %.2f | %.0f | %d |\n", $1, $11, $13, $12, ($13 + $12) * 10 / 115.2, $4,
                  instructions[$1] }' \
    "$out/instructions.csv" "$out/bench.csv"
  echo
  echo "| client | baud | wire timing | exchanges/s | limit /s | ratio (lowest to highest run) | us per exchange | CPU us per exchange |"
  echo "|---|---:|---|---:|---:|---:|---:|---:|"
  awk -F, 'FNR > 1 { if ($3 == 1) printf "| %s | %d | yes | %.1f | %.1f | %.1f %% (%.1f to %.1f) | %.0f | %.1f |\n",
                                         $1, $2, $6, $7, 100 * $8, 100 * $9, 100 * $10, $11, $12
                     else printf "| %s | - | no | %.0f | - | - | %.1f | %.1f |\n", $1, $6, $11, $12 }' "$out/wire.csv"
} > "$out/tables.md"
echo "tables: $out/tables.md"

if [ ${#failed[@]} -ne 0 ]; then
  printf 'BUDGET MISSED: %s\n' "${failed[@]}"
  exit 1
fi
echo "All budgets hold. Results in $out/"
