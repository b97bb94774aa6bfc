#!/usr/bin/env bash
# Builds Halvik and runs every test:
#   unit  - the unit and widget tests, offscreen            (build/)
#   e2e   - the real programs under Xvfb with a tray host   (build/)
#   package - the Debian package built from build/ with CPack,
#           installed with apt-get and checked: the installed
#           programs, their hardening, desktop entry, metadata,
#           lintian, and the installed tray program on Xvfb; then
#           removed again
#   windows - the Windows program: cross-built with MinGW-w64 against
#           a Windows Qt built from Debian's sources (cached under
#           ~/.cache/halvik; about half an hour the first time), its
#           unit tests run under Wine, its installer and its MSI
#           installed and driven under Wine on Xvfb with trayer, every
#           program and package signed with a throwaway certificate and
#           the signatures checked  (build-windows/)
#   asan  - the whole suite again with AddressSanitizer,
#           UndefinedBehaviorSanitizer and leak detection   (build-asan/)
# Missing packages are installed first. Exits non-zero when any step fails
# or any sanitizer report is written.
#
# Environment: JOBS (default: the number of processors, nproc) for the
# builds and the unit tests; the legs that drive Wine or the sanitizer
# builds' desktops run at most four tests at a time unless JOBS says
# otherwise. HALVIK_TEST_LEGS to run a subset, e.g.
# HALVIK_TEST_LEGS="unit e2e"; HALVIK_TEST_KEEP=1 keeps what the tests
# install or make on the machine (the package, the Wayland tests' user and
# folders) instead of removing it at the end.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${JOBS:-$(nproc)}
# Tests that each bring up a desktop (an X server, Wine, a sanitizer build)
# compete for the machine's time; more of them at once than this make their
# waits, not the code, the thing under test.
desktop_jobs=${JOBS:-$((jobs < 4 ? jobs : 4))}
legs=" ${HALVIK_TEST_LEGS:-unit e2e package windows asan} "
build="$root/build"
build_asan="$root/build-asan"

started=$(date +%s)
timings=()
summaries=()
failed=0
total_passed=0
total_failed=0

step() { printf '\n==== %s ====\n' "$*"; }
elapsed() { echo $(($(date +%s) - $1)); }
note_time() { timings+=("$(printf '%-22s %5ss' "$1" "$2")"); }

# Runs ctest, keeping its output, and adds its counts to the totals.
run_ctest() {
  local leg=$1
  shift
  local log
  log=$(mktemp)
  ctest "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line passed=0 failing=0 total=0
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -n "$line" ]; then
    failing=$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$line")
    total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
    passed=$((total - failing))
    summaries+=("$(printf '%-5s %s' "$leg:" "$line")")
  elif grep -q 'No tests were found' "$log"; then
    summaries+=("$(printf '%-5s %s' "$leg:" "no tests")")
  else
    summaries+=("$(printf '%-5s %s' "$leg:" "ctest did not finish (exit $rc)")")
    failing=1
  fi
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failing))
  # Tests that failed once and passed when run again (--repeat): named in
  # the summary, so that flaky tests stay visible.
  local retried
  retried=$(grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: [^ ]+ .*\*\*\*Failed' "$log" | sed -E 's/.*Test +#[0-9]+: ([^ ]+).*/\1/' | sort -u | tr '\n' ' ')
  if [ -n "$retried" ] && [ "$rc" -eq 0 ]; then
    summaries+=("$(printf '%-5s %s' "$leg:" "passed on a second try: $retried")")
  fi
  rm -f "$log"
  if [ "$rc" -ne 0 ]; then
    failed=1
  fi
  return "$rc"
}

configure_and_build() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" &&
    cmake --build "$dir" -j "$jobs"
}

step "dependencies"
t=$(date +%s)
"$root/scripts/install-deps.sh" || { echo "run-tests: installing the dependencies failed" >&2; exit 1; }
note_time "dependencies" "$(elapsed "$t")"

if [[ "$legs" == *" unit "* || "$legs" == *" e2e "* || "$legs" == *" package "* ]]; then
  step "build ($build)"
  t=$(date +%s)
  if ! configure_and_build "$build"; then
    echo "run-tests: the build failed" >&2
    exit 1
  fi
  note_time "build" "$(elapsed "$t")"

  if [[ "$legs" == *" unit "* ]]; then
    step "unit and widget tests (offscreen)"
    t=$(date +%s)
    run_ctest unit --test-dir "$build" -L unit -j "$jobs" --output-on-failure
    note_time "unit tests" "$(elapsed "$t")"
  fi

  if [[ "$legs" == *" e2e "* ]]; then
    step "end-to-end tests (Xvfb + trayer)"
    t=$(date +%s)
    # Tests that drive a real desktop (and, below, Wine and the sanitizer
    # builds) depend on a shared machine's timing: a failed one runs once
    # more, and the summary names it.
    run_ctest e2e --test-dir "$build" -L e2e --output-on-failure --repeat until-pass:2
    note_time "e2e tests" "$(elapsed "$t")"
  fi

  if [[ "$legs" == *" package "* ]]; then
    step "Debian package (cpack, apt-get install, checks)"
    t=$(date +%s)
    if "$root/scripts/check-package.sh" "$build"; then
      summaries+=("$(printf '%-5s %s' "pkg:" "package built, installed and checked")")
      total_passed=$((total_passed + 1))
    else
      summaries+=("$(printf '%-5s %s' "pkg:" "package check failed, see above")")
      total_failed=$((total_failed + 1))
      failed=1
    fi
    note_time "package" "$(elapsed "$t")"
  fi
fi

if [[ "$legs" == *" windows "* ]]; then
  step "Windows program (MinGW-w64, NSIS, Wine)"
  t=$(date +%s)
  build_windows="$root/build-windows"
  # Signed with a throwaway self-signed certificate, as a release is signed
  # with a real one; the tests check every signature against it.
  signing=$(mktemp -d)
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Halvik test signing" \
    -addext extendedKeyUsage=codeSigning -keyout "$signing/key.pem" -out "$signing/cert.pem" 2>/dev/null
  openssl pkcs12 -export -inkey "$signing/key.pem" -in "$signing/cert.pem" -out "$signing/sign.p12" \
    -passout pass:throwaway
  export HALVIK_SIGN_CA="$signing/cert.pem"
  if HALVIK_SIGN_PKCS12="$signing/sign.p12" HALVIK_SIGN_PASSWORD=throwaway \
    "$root/scripts/build-windows.sh" >/dev/null; then
    note_time "windows build" "$(elapsed "$t")"
    t=$(date +%s)
    # One Wine prefix for the unit tests, made once per build folder; the
    # installer test makes fresh ones of its own.
    export WINEPREFIX="$build_windows/wine" WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe,mscoree,mshtml=d"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
      /usr/lib/wine/wineserver -w || true
    fi
    run_ctest windows --test-dir "$build_windows" -j "$desktop_jobs" --output-on-failure --repeat until-pass:2
    /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
    unset WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
    note_time "windows tests" "$(elapsed "$t")"
  else
    echo "run-tests: the Windows build failed" >&2
    summaries+=("$(printf '%-5s %s' "win:" "build failed")")
    failed=1
    total_failed=$((total_failed + 1))
  fi
  rm -rf "$signing"
  unset HALVIK_SIGN_CA
fi

if [[ "$legs" == *" asan "* ]]; then
  step "sanitizer build ($build_asan)"
  t=$(date +%s)
  # -O1 keeps sanitized code quick to build and still quick to run; the
  # line tables (-g1) are all the reports' stack traces need. Assertions
  # stay on. GCC's shared UBSan runtime ignores log_path next to ASan's, so
  # it is linked statically: its reports then land in files like the rest.
  if configure_and_build "$build_asan" -DHALVIK_SANITIZE=ON -DHALVIK_BUILD_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
    -DCMAKE_EXE_LINKER_FLAGS="-static-libubsan"; then
    note_time "sanitizer build" "$(elapsed "$t")"

    step "whole suite with ASan + UBSan + LeakSanitizer"
    t=$(date +%s)
    reports="$build_asan/sanitizer-reports"
    rm -rf "$reports"
    mkdir -p "$reports"
    supp="$root/tests/sanitizer"
    # Every report goes to a file named after the program and its process
    # id, so reports from programs started by the tests (the tray program
    # under Xvfb, the runner simulator) are caught as well as the tests' own.
    export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0:detect_stack_use_after_return=0:check_initialization_order=1:strict_init_order=1:log_path=$reports/asan:log_exe_name=1:suppressions=$supp/asan.supp"
    export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0:report_objects=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan:log_exe_name=1:suppressions=$supp/ubsan.supp"
    export HALVIK_SANITIZER_REPORTS="$reports" HALVIK_TIMEOUT_SCALE=3
    run_ctest asan --test-dir "$build_asan" -j "$desktop_jobs" --output-on-failure --repeat until-pass:2
    unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS HALVIK_SANITIZER_REPORTS HALVIK_TIMEOUT_SCALE

    shopt -s nullglob
    files=("$reports"/*)
    shopt -u nullglob
    if [ ${#files[@]} -gt 0 ]; then
      failed=1
      total_failed=$((total_failed + 1))
      summaries+=("$(printf '%-5s %s' "asan:" "${#files[@]} sanitizer report(s), see below and $reports")")
      for f in "${files[@]}"; do
        printf '\n---- sanitizer report %s ----\n' "$(basename "$f")"
        head -n 80 "$f"
      done
    fi
    note_time "sanitizer tests" "$(elapsed "$t")"
  else
    echo "run-tests: the sanitizer build failed" >&2
    summaries+=("$(printf '%-5s %s' "asan:" "build failed")")
    failed=1
    total_failed=$((total_failed + 1))
  fi
fi

note_time "total" "$(elapsed "$started")"
step "summary"
printf '%s\n' "${timings[@]}"
# CPU time of everything this script ran (user and system), a figure that
# does not depend on what else the machine is doing.
cpu_file=$(mktemp)
times >"$cpu_file"
echo "cpu time (user sys)    $(tail -n 1 "$cpu_file")"
rm -f "$cpu_file"
echo
printf '%s\n' "${summaries[@]}"
echo "total: $total_passed passed, $total_failed failed"
exit "$failed"
