#!/usr/bin/env bash
# scripts/run with stand-ins for cmake and ninja on the PATH (they log how
# they were called and talk as much as a build does): a build folder without
# a build is configured once, one with a build is not configured again, the
# relay stand-in README names is built with the program, the
# build's output stays out of the terminal and in build.log, and a failing
# build shows the end of what it said. Usage: run_script_test.sh <scripts/run>
set -euo pipefail
RUN="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
cat >"$work/bin/cmake" <<'STUB'
#!/bin/sh
echo "cmake $*" >>"$STUB_CALLS"
for i in 1 2 3 4 5 6 7 8 9 10; do echo "[$i/10] Building CXX object chatter.o"; done
case "$*" in
  "-S "* | *" -S "*) mkdir -p "$KORVO_BUILD_DIR" && : >"$KORVO_BUILD_DIR/build.ninja" ;;
esac
[ -z "${STUB_FAIL:-}" ] || { echo "FAILED: chatter.o"; echo "error: the stand-in's build failed"; exit 1; }
STUB
printf '#!/bin/sh\nexit 1\n' >"$work/bin/ninja"
chmod +x "$work/bin/cmake" "$work/bin/ninja"
export PATH="$work/bin:$PATH" STUB_CALLS="$work/calls" KORVO_BUILD_DIR="$work/build"
fail() { echo "run_script_test: $*" >&2; exit 1; }

# No build yet: configured once, then built; the build's words only in build.log.
out="$("$RUN" --build-only 2>&1)"
[ "$(grep -c -- ' -S ' "$work/calls")" = 1 ] || fail "not configured once: $(cat "$work/calls")"
grep -q -- '--build' "$work/calls" || fail "not built: $(cat "$work/calls")"
# README's relay command runs build/default/bin/murabox-relay: built with the rest.
grep -q -- '--target .*murabox-relay' "$work/calls" || fail "the relay stand-in is not built: $(cat "$work/calls")"
! grep -q "Building CXX" <<<"$out" || fail "the build's output reached the terminal: $out"
grep -q "Building CXX" "$work/build/build.log" || fail "no build.log"

# A build folder with a build: built, not configured again.
: >"$work/calls"
"$RUN" --build-only >/dev/null 2>&1
! grep -q -- ' -S ' "$work/calls" || fail "configured again: $(cat "$work/calls")"
grep -q -- '--build' "$work/calls" || fail "not built again"

# A failing build says so, with its last lines, and the run fails.
if out="$(STUB_FAIL=1 "$RUN" --build-only 2>&1)"; then fail "a failed build passed"; fi
grep -q "error: the stand-in's build failed" <<<"$out" || fail "the failure was not shown: $out"
grep -q "build.log" <<<"$out" || fail "the log was not named: $out"
echo "run_script_test: passed"
