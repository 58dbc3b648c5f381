# shellcheck shell=bash
# The benchmarks built (bench/run's tools), and the Python one run on a
# small file with the module's wheel; no figures judged.
echo "== the benchmarks build (bench/run's tools), and the Python benchmark runs (no figures judged)"
cmake --workflow --preset benchmarks >/dev/null
needs_python_wheel
bench_checks=$(mktemp -d)
build-bench/bench/generate_txt model 5 > "$bench_checks/model.txt"
"${ci_scratch:?}/python/venv/bin/python" bench/python_vs_numpy.py "$bench_checks/model.txt" --repeats 1 \
  --workdir "$bench_checks/bench" | tail -5
rm -rf "$bench_checks"
