#!/usr/bin/env python3
"""Runs the conformance program built against our headers and the one built against the platform's,
and fails unless they print the same declarations.

compare.py OURS -- PLATFORM_COMMAND...
"""
import subprocess
import sys

# Declarations that must differ, with the reason; each is still printed, but does not fail the test.
EXPECTED = {
    # The platform's va_list is a char pointer; the Linux ABI's is an array of one 24-byte record.
    "function FormatMessageA": "va_list is the ABI's own type",
}


def run(command):
    done = subprocess.run(command, capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} failed with {done.returncode}:\n{done.stderr}")
    return [line.rstrip("\r") for line in done.stdout.splitlines()]


def main():
    split = sys.argv.index("--")
    ours, platform = run(sys.argv[1:split]), run(sys.argv[split + 1:])
    if not ours:
        sys.exit("the program built against our headers printed nothing")
    def key(line):
        return " ".join(line.split()[:2])  # "constant ERROR_BUSY", "field WSADATA.szDescription", ...

    theirs = {key(line): line for line in platform}
    differ = expected = 0
    for line in ours:
        if theirs.get(key(line)) != line:
            reason = EXPECTED.get(key(line))
            if reason:
                expected += 1
            else:
                differ += 1
            print(f"{'expected' if reason else 'ours'}:     {line}\nplatform: {theirs.get(key(line), '(not declared)')}"
                  + (f"\n          ({reason})" if reason else ""))
    print(f"{len(ours)} declarations compared, {differ} differ, {expected} as expected")
    sys.exit(1 if differ or len(ours) != len(platform) else 0)


if __name__ == "__main__":
    main()
