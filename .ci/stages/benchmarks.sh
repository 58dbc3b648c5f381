# shellcheck shell=bash
# The benchmarks built (bench/run's tools), and the Python ones (against
# numpy, beside other Python threads) and the library's run on a small file
# (the Python ones with the module's wheel); no figures judged.
echo "== the benchmarks build (bench/run's tools), the Python and library benchmarks run (no figures judged)"
cmake --workflow --preset benchmarks >/dev/null
needs_python_wheel
bench_checks=$(mktemp -d)
build-bench/bench/generate_txt model 5 > "$bench_checks/model.txt"
"${ci_scratch:?}/python/venv/bin/python" bench/python_vs_numpy.py "$bench_checks/model.txt" --repeats 1 \
  --workdir "$bench_checks/bench" | tail -5
"${ci_scratch:?}/python/venv/bin/python" bench/python_threads.py "$bench_checks/model.txt" --quick \
  --repeats 1 --workdir "$bench_checks/threads"
head -c 120000 "$bench_checks/model.txt" > "$bench_checks/small.txt"
build-bench/bench/library_calls "$bench_checks/model.txt" "$bench_checks/small.txt" "$bench_checks" 1
rm -rf "$bench_checks"
