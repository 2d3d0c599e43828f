#!/bin/sh
# Installs hwdev with the platform library into a fresh prefix, then builds and runs an outside
# program with nothing but -I<prefix>/include/sysmon -L<prefix>/lib -lhwdev, then with only
# `pkg-config --cflags --libs hwdev` and with CMake's find_package(hwdev), reading the +12 V supply
# from the board simulator.
# Arguments: build dir, this folder, C++ compiler, C compiler, extra flags of the build (sanitizers),
# and the board simulator's program when there is one.
set -eu
build=$1 here=$2 cxx=$3 cc=$4 extra=${5:-} hwsim=${6:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/hwdev-install-XXXXXX")
daemon=
stop_daemon() {
    [ -n "$daemon" ] || return 0
    "$hwsim" --machine "$work/machine" stop >/dev/null 2>&1 || kill "$daemon" 2>/dev/null || true
    wait "$daemon" 2>/dev/null || true
    daemon=
}
trap 'stop_daemon; rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build/platform/win32" --prefix "$prefix" >/dev/null
cmake --install "$build/src/hwdev" --prefix "$prefix" >/dev/null
[ -d "$build/src/diskhealth" ] && cmake --install "$build/src/diskhealth" --prefix "$prefix" >/dev/null
lib=$prefix/lib
[ -d "$lib" ] || lib=$(dirname "$(find "$prefix" -name 'libhwdev.so' | head -n 1)")

# Nothing of ours at the top of the include folder: every header is below include/sysmon.
[ ! -e "$prefix/include/windows.h" ] && [ ! -e "$prefix/include/win32" ] && [ ! -e "$prefix/include/hwdev.h" ] ||
    { echo "headers at the top of $prefix/include"; exit 1; }

# The library finds the platform library beside itself.
readelf -d "$lib/libhwdev.so" | grep -q 'RUNPATH.*\$ORIGIN' || { echo "libhwdev.so has no \$ORIGIN runpath"; exit 1; }
# hwdev links nothing of the system: the SMART page conversion is compiled in, not linked.
if readelf -d "$lib/libhwdev.so" | grep NEEDED | grep -v -e sysmon-win32 -e 'libstdc++' -e libm -e libgcc_s -e libc \
        -e libasan -e libubsan; then
    echo "libhwdev.so needs more than the platform library"; exit 1
fi
# Only the interface is exported.
if nm -DC --defined-only "$lib/libhwdev.so" | grep -q 'hwdev::'; then
    echo "internal symbols exported:"; nm -DC --defined-only "$lib/libhwdev.so" | grep 'hwdev::'; exit 1
fi

# shellcheck disable=SC2086
"$cxx" $extra -I"$prefix/include/sysmon" "$here/outside/program.cpp" -L"$lib" -lhwdev -o "$work/program"
mkdir "$work/machine"
out=$(SYSMON_MACHINE="$work/machine" LD_LIBRARY_PATH="$lib" "$work/program")
echo "$out"
[ "$out" = "open=1 version=0 volt=4999" ] || { echo "unexpected output"; exit 1; }

# The flat interface serves C programs that declare the functions themselves.
if [ -f "$here/outside/flat_program.c" ]; then
    # A sanitized library needs the sanitizers' C++ runtime, which only the C++ driver links
    # (clang's C driver leaves it out); a plain build links the C program with the C driver.
    link=$cc
    [ -z "$extra" ] || link=$cxx
    # shellcheck disable=SC2086
    "$cc" $extra -c "$here/outside/flat_program.c" -o "$work/flat_program.o"
    # shellcheck disable=SC2086
    "$link" $extra "$work/flat_program.o" -L"$lib" -lhwdev -o "$work/flat_program"
    out=$(SYSMON_MACHINE="$work/machine" LD_LIBRARY_PATH="$lib" "$work/flat_program")
    echo "$out"
    [ "$out" = "$(cat "$here/outside/flat_program.expected")" ] || { echo "unexpected output of the C program"; exit 1; }

    # With the board simulator on the machine the same program reads the +12 V supply, and so
    # do programs built with only pkg-config or find_package.
    if [ -n "$hwsim" ]; then
        export PKG_CONFIG_PATH="$lib/pkgconfig"
        echo "pkg-config: $(pkg-config --cflags --libs hwdev)"
        # shellcheck disable=SC2046,SC2086
        "$cxx" $extra -std=c++20 "$here/outside/consumer/reads_12v.cpp" $(pkg-config --cflags --libs hwdev) \
            -o "$work/by_pkg_config"
        cmake -S "$here/outside/consumer" -B "$work/by_find_package" -DCMAKE_PREFIX_PATH="$prefix" \
            -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$extra" >/dev/null
        cmake --build "$work/by_find_package" >/dev/null
        "$hwsim" --machine "$work/machine" serve >/dev/null 2>&1 &
        daemon=$!
        tries=0
        until "$hwsim" --machine "$work/machine" show >/dev/null 2>&1; do
            tries=$((tries + 1))
            [ "$tries" -lt 200 ] || { echo "hwsim did not come up"; exit 1; }
            sleep 0.05
        done
        out=$(SYSMON_MACHINE="$work/machine" LD_LIBRARY_PATH="$lib" "$work/flat_program")
        echo "$out"
        for program in "$work/by_pkg_config" "$work/by_find_package/reads_12v"; do
            got=$(SYSMON_MACHINE="$work/machine" LD_LIBRARY_PATH="$lib" "$program")
            echo "$got"
            [ "$got" = "+12V 11977 mV" ] || { stop_daemon; echo "unexpected output of $program"; exit 1; }
        done
        stop_daemon
        [ "$out" = "$(cat "$here/outside/flat_program_board.expected")" ] ||
            { echo "unexpected output of the C program on the board"; exit 1; }
    fi
fi
# diskhealth's header brings the SMART records that hwdev's controller channel fills.
if [ -f "$lib/libdiskhealth.so" ]; then
    # shellcheck disable=SC2086
    "$cxx" $extra -I"$prefix/include/sysmon" "$here/outside/smart_program.cpp" -L"$lib" -ldiskhealth -lhwdev \
        -o "$work/smart_program"
    out=$(SYSMON_MACHINE="$work/machine" LD_LIBRARY_PATH="$lib" "$work/smart_program")
    echo "$out"
    [ "$out" = "drive 0 mirror 1 read 0 size 420" ] || { echo "unexpected output of the SMART program"; exit 1; }
fi
echo "installed interface ok"
