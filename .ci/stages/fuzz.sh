# shellcheck shell=bash
# Each fuzz target for a minute (FUZZ_SECONDS), with clang, the sanitizers
# and the assertions; a fault's input kept in build-fuzz/.
echo "== fuzzing, a minute a target"
cmake --preset fuzzing >/dev/null
cmake --build --preset fuzzing
for target in fuzz_scan fuzz_format fuzz_convert; do
  corpus=$(mktemp -d)
  status=0
  build-fuzz/fuzz/$target -max_total_time="${FUZZ_SECONDS:-60}" -print_final_stats=1 \
    -artifact_prefix=build-fuzz/ "$corpus" "fuzz/corpus/$target" >build-fuzz/$target.log 2>&1 ||
    status=$?
  rm -rf "$corpus"
  grep -E '^(stat::number_of_executed_units|==[0-9]+==|SUMMARY)' build-fuzz/$target.log || true
  if [ "$status" != 0 ]; then
    tail -40 build-fuzz/$target.log
    echo "$target found a fault; the input is in build-fuzz/"
    exit 1
  fi
  echo "$target: clean"
done
