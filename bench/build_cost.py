#!/usr/bin/python3
"""Where a build's time went, from the .ninja_log of one whole build.

Usage: bench/build_cost.py BUILD_DIR [TOP]
Prints the build's span, the seconds of all its jobs summed, the TOP (default 20) longest
jobs and the seconds per target. A cold two-core build to read it from, as CI runs it:
    rm -rf build/cold && CCACHE_DISABLE=1 taskset -c 0,1 cmake --preset release -B build/cold
    CCACHE_DISABLE=1 taskset -c 0,1 cmake --build build/cold -j 2
    bench/build_cost.py build/cold
The fuzz build (build/fuzz, scripts/fuzz.sh) is read the same way.
"""

import collections
import os
import re
import sys


def jobs(build):
    """The last run of each job: (start, end, output) in milliseconds."""
    runs = {}
    with open(os.path.join(build, ".ninja_log")) as log:
        for line in log:
            if line.startswith("#"):
                continue
            start, end, _, output, command_hash = line.rstrip("\n").split("\t")
            start, end = int(start), int(end)
            known = runs.get(command_hash)
            # A job with several outputs is listed once per output: keep its shortest name.
            if known is None or (start, end) != known[:2] or len(output) < len(known[2]):
                runs[command_hash] = (start, end, output)
    return list(runs.values())


def target_of(output):
    match = re.search(r"CMakeFiles/([^/]+)\.dir/", output)
    if match:
        kind = "moc" if "mocs_compilation" in output else "pch" if "cmake_pch" in output else ""
        return match.group(1) + (f" ({kind})" if kind else "")
    match = re.search(r"([^/]+)_autogen/", output)
    if match:
        return match.group(1) + " (automoc)"
    if output.startswith("bin/"):
        return "link " + output[4:]
    return output


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = sys.argv[1]
    top = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    runs = jobs(build)
    if not runs:
        print(f"{build}: no jobs in .ninja_log", file=sys.stderr)
        return 1
    span = max(end for _, end, _ in runs) - min(start for start, _, _ in runs)
    total = sum(end - start for start, end, _ in runs)
    print(f"{build}: {len(runs)} jobs, span {span / 1000:.0f} s, jobs summed {total / 1000:.0f} s")
    print(f"\nlongest jobs (s, started at s):")
    for start, end, output in sorted(runs, key=lambda r: r[0] - r[1])[:top]:
        print(f"{(end - start) / 1000:8.1f} {start / 1000:7.0f}  {output}")
    per_target = collections.Counter()
    for start, end, output in runs:
        per_target[target_of(output)] += end - start
    print(f"\nper target (s):")
    for target, took in per_target.most_common(top):
        print(f"{took / 1000:8.1f}  {target}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
