#!/usr/bin/python3
"""Records the functions of libApp.so that run up to the idle home screen, for the linker.

    /usr/bin/python3 bench/start_order.py [BUILD_DIR] [--settle SECONDS] [--output FILE] [--fresh]

Starts KestroVPN the way bench/idle_memory.py measures it (a virtual display, the test
service's world, consent given in a first start), first under valgrind's callgrind, which sees
every function that runs, then at full speed under perf, which sees the first touch of each page
of code (what a slowed program never reaches: answers it gave up waiting for, timers). Writes
the library's functions that ran to FILE (default app/start_order.txt), one linker symbol a
line: callgrind's busiest first, then the pages' first touches, then the names of the previous
list that this run did not see (unless --fresh). The build places them side by side at the front
of the library's code, so that the start faults in few pages of it instead of all of them; a
name the library no longer has is skipped by the linker. A function that runs at full speed
hides the others on its page until it is listed: rebuild and rerun a few times, until a run adds
few names (bench/idle_memory.py shows the library's resident code shrink)."""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(root, "tests", "journeys"))

from idle_memory import consented_world, idle_env  # noqa: E402
from session import wait_until  # noqa: E402

LIBRARY = "libApp.so"


def library_functions(profile):
    """Inclusive-free cost per function of LIBRARY in a callgrind profile (names mangled)."""
    objects, names = {}, {}
    cost = {}
    current_object = current_function = None
    in_library = False
    compressed = re.compile(r"^\((\d+)\)(?: (.*))?$")

    def resolve(table, text):
        match = compressed.match(text)
        if not match:
            return text
        if match.group(2) is not None:
            table[match.group(1)] = match.group(2)
        return table.get(match.group(1), "")

    with open(profile, errors="replace") as source:
        for line in source:
            line = line.rstrip("\n")
            if line.startswith("ob="):
                current_object = resolve(objects, line[3:])
            elif line.startswith("fn="):
                # Callgrind marks recursion depths ("'2"); the linker knows the plain symbol.
                current_function = re.sub(r"'\d+$", "", resolve(names, line[3:]))
                in_library = os.path.basename(current_object or "") == LIBRARY
                if in_library and not current_function.startswith("0x"):
                    cost.setdefault(current_function, 0)
                else:
                    in_library = False
            elif line.startswith(("cob=", "cfi=", "cfl=")):
                if line.startswith("cob="):
                    resolve(objects, line[4:])
            elif line.startswith("cfn="):
                resolve(names, line[4:])
            elif line.startswith("calls="):
                # The next line is the cost of the call, which belongs to the callee.
                next(source, None)
            elif in_library and line and (line[0].isdigit() or line[0] in "+-*"):
                parts = line.split()
                if len(parts) >= 2 and parts[1].isdigit():
                    cost[current_function] += int(parts[1])
    return cost


def faulting_functions(perf_data):
    """Functions of LIBRARY whose code pages faulted in, in the order they did."""
    listing = subprocess.run(["perf", "script", "-i", perf_data, "--no-demangle",
                              "-F", "ip,sym,dso,addr"], capture_output=True, text=True,
                             timeout=300).stdout
    # "ADDRESS SYMBOL (OBJECT) INSTRUCTION SYMBOL (OBJECT)"
    line_shape = re.compile(
        r"^\s*([0-9a-f]+)\s+(.*?)\s+\((.*?)\)\s+([0-9a-f]+)\s+(.*?)\s+\((.*?)\)$")
    names = []
    for line in listing.splitlines():
        match = line_shape.match(line)
        # An instruction fetch: the faulting address is the instruction's own.
        if (match and match.group(1) == match.group(4) and
                os.path.basename(match.group(6)) == LIBRARY and
                not match.group(5).startswith("[unknown]")):
            names.append(match.group(5))
    return list(dict.fromkeys(names))


def run_program(argv, world, log_path, settle, grace):
    """Runs the program line `argv` on the world's desktop for `settle` seconds, then ends it."""
    with open(log_path, "wb") as log:
        program = subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT,
                                   env=idle_env(world), cwd=world.program_data,
                                   start_new_session=True)
        try:
            time.sleep(settle)
            if program.poll() is not None:
                sys.exit(f"start_order: KestroVPN ended early (log: {log_path})")
        finally:
            if program.poll() is None:
                program.send_signal(signal.SIGTERM)
                try:
                    program.wait(grace)
                except subprocess.TimeoutExpired:
                    program.kill()
                    program.wait(10)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(root, "build", "release"))
    parser.add_argument("--settle", type=float, default=90.0,
                        help="seconds under callgrind before the program is stopped")
    parser.add_argument("--output", default=os.path.join(root, "app", "start_order.txt"))
    parser.add_argument("--fresh", action="store_true",
                        help="drop the names of the previous list instead of keeping them last")
    args = parser.parse_args()
    if not shutil.which("valgrind"):
        sys.exit("start_order: valgrind is missing (Debian package valgrind)")
    build = os.path.abspath(args.build)
    with consented_world(build, "start-order-") as (world, scratch):
        program = os.path.join(build, "bin", "KestroVPN")
        profile = os.path.join(scratch, "callgrind.out")
        run_program(["valgrind", "--tool=callgrind", "--compress-pos=no", "--demangle=no",
                     f"--callgrind-out-file={profile}", program], world,
                    os.path.join(scratch, "callgrind.log"), args.settle, 120)
        if not wait_until(lambda: os.path.exists(profile), 10):
            sys.exit("start_order: callgrind wrote no profile")
        cost = library_functions(profile)
        ordered = [name for name, _ in sorted(cost.items(), key=lambda item: (-item[1], item[0]))]
        # What runs only at full speed (answers that a slowed program waits for in vain, timers)
        # shows as the first touch of a page of code, in a run under perf.
        if shutil.which("perf"):
            faults = os.path.join(scratch, "faults.data")
            run_program(["perf", "record", "-q", "-e", "page-faults", "-c", "1", "-d",
                         "-o", faults, "--", program], world,
                        os.path.join(scratch, "perf.log"), 12, 30)
            ordered += faulting_functions(faults)
        else:
            print("start_order: perf is missing (Debian package linux-perf); callgrind alone")
        # Earlier runs may have seen paths that this one did not take: their names stay, last.
        if not args.fresh and os.path.exists(args.output):
            with open(args.output) as previous:
                ordered += [line.strip() for line in previous if line.strip()]
        ordered = list(dict.fromkeys(ordered))
        with open(args.output, "w") as out:
            for name in ordered:
                out.write(name + "\n")
        print(f"start_order: {len(ordered)} functions of {LIBRARY} in {args.output}")


if __name__ == "__main__":
    sys.exit(main())
