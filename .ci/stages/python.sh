# shellcheck shell=bash
# The Python module: installed with pip as its guide, python/README.md, says
# (its two commands, into a virtual environment of this stage's), and as a wheel
# in a fresh virtual environment (kept for the benchmarks stage), its pytest
# suite and the Dask example on a LocalCluster of two workers, against the
# program's bytes.
echo "== the Python module: installed as python/README.md says, and as a wheel in a fresh environment"
for command in "/usr/bin/python3 -m venv --system-site-packages .venv" \
  ".venv/bin/pip install --no-build-isolation --no-index ./python"; do
  grep -qxF "    $command" python/README.md || { echo "python/README.md does not say: $command"; exit 1; }
done
needs_build release
python_checks=${ci_scratch:?}/python
mkdir -p "$python_checks"
/usr/bin/python3 -m venv --system-site-packages "$python_checks/readme"
"$python_checks/readme/bin/pip" install -q --no-build-isolation --no-index ./python
(cd "$python_checks" && readme/bin/python -c 'import meshcvt; print("pip install: meshcvt", meshcvt.__version__)')
needs_python_wheel
extension=$(echo "$python_checks"/venv/lib/python3*/site-packages/meshcvt/_meshcvt*.so)
if readelf -d "$extension" | grep NEEDED | grep -q libmeshcvt; then
  echo "the extension needs the shared library"; exit 1
fi
# From outside the checkout, so that the tests import the installed module.
(cd "$python_checks" && venv/bin/python -c 'import meshcvt, sys; assert meshcvt.__file__.startswith(sys.prefix), meshcvt.__file__' &&
  MESHCVT_PROGRAM="$OLDPWD/build/meshcvt" venv/bin/python -m pytest -p no:cacheprovider "$OLDPWD/python/tests")
examples/python/check_convert_folder.sh "$python_checks/venv/bin/python" build/meshcvt
