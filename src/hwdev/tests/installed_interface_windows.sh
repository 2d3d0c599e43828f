#!/bin/sh
# The Windows build's installed interface: installs hwdev and diskhealth into a fresh prefix, builds
# outside programs with the mingw-w64 compilers against the installed headers and import libraries
# only, and runs them with the installed DLLs under Wine. No driver is there, so the flat functions
# give the driver's "not found" results.
# Arguments: build dir, this folder, C++ compiler, C compiler, then the command that runs a program.
set -eu
build=$1 here=$2 cxx=$3 cc=$4
shift 4
work=$(mktemp -d "${TMPDIR:-/tmp}/hwdev-windows-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/hwdev.dll bin/diskhealth.dll lib/libhwdev.dll.a lib/libdiskhealth.dll.a include/hwdev.h include/diskhealth.h; do
    [ -f "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
bin=$prefix/bin

run() { # the command that runs a program, and the program
    out=$("$@" | tr -d '\r')
    echo "$out"
}
"$cc" "$here/outside/flat_program.c" -L"$prefix/lib" -lhwdev -static-libgcc -o "$bin/flat_program.exe"
out=$(run "$@" "$bin/flat_program.exe")
[ "$out" = "$(cat "$here/outside/flat_program.expected")" ] || { echo "unexpected output of the C program"; exit 1; }

# -static links the C++ runtime in; the import library is then named as a file, which -l would not find.
"$cxx" -static -I"$prefix/include" "$here/outside/program.cpp" "$prefix/lib/libhwdev.dll.a" -o "$bin/program.exe"
out=$(run "$@" "$bin/program.exe")
[ "$out" = "open=1 version=0 volt=4999" ] || { echo "unexpected output of the C++ program"; exit 1; }

"$cc" -I"$prefix/include" "$here/outside/smart_program.c" -L"$prefix/lib" -ldiskhealth -static-libgcc -o "$bin/smart_program.exe"
out=$(run "$@" "$bin/smart_program.exe")
[ "$out" = "read 0 size 420" ] || { echo "unexpected output of the SMART program"; exit 1; }
echo "installed interface ok"
