# Shared by scripts/test, scripts/board and .ci/run: configure a preset once, then build it.
# Sourced, not run; expects to be in the source tree's root.

# SM_JOBS limits the parallel jobs of builds and test runs (default: every core).
build_jobs() { echo "${SM_JOBS:-$(nproc 2>/dev/null || echo 2)}"; }

# Most tests wait on the programs they start (a monitoring pass is a second), not on a core, so
# twice as many run at once as the builds use; SM_TEST_JOBS sets the number.
test_jobs() { echo "${SM_TEST_JOBS:-$(($(build_jobs) * 2))}"; }

# configure PRESET: a fresh build folder gets Ninja when it is there; an existing one keeps its generator.
configure() {
  local preset=$1 dir=build/$1
  local generator=()
  if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
  cmake --preset "$preset" "${generator[@]}" >"build/$preset.configure.log" 2>&1 || {
    cat "build/$preset.configure.log" >&2
    echo "configure of preset $preset failed" >&2
    return 1
  }
}

# build PRESET [TARGET...]
build() {
  local preset=$1
  shift
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "build/$preset" -j "$(build_jobs)" "${targets[@]}"
}
