#!/usr/bin/python3
"""Resident memory of the idle home screen beside a bare Qt window, in one run.

    /usr/bin/python3 bench/idle_memory.py [BUILD_DIR] [--settle SECONDS] [--rounds N]

On a virtual display with a private session bus, against the test service's world: KestroVPN
starts once to take the consent (through the accessibility bus, as a person would), then
starts again without accessibility, settles on its home screen and is measured; the bare window
(bench/bare_window.cpp) is measured the same way. Prints, per round and as a median, the
resident set of each, their ratio and the program's largest mappings."""

import argparse
import contextlib
import os
import shutil
import statistics
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
sys.path.insert(0, os.path.join(root, "tests", "journeys"))

from journeys import agree_to_consent  # noqa: E402
from person import Person  # noqa: E402
from session import Backend, Desktop, Process, World, wait_until  # noqa: E402

SHOWN_MAPPINGS = 40


def rollup(pid):
    """The kB figures of /proc/PID/smaps_rollup."""
    figures = {}
    with open(f"/proc/{pid}/smaps_rollup") as source:
        for line in source:
            parts = line.split()
            if len(parts) == 3 and parts[2] == "kB":
                figures[parts[0].rstrip(":")] = int(parts[1])
    return figures


def mappings(pid):
    """Resident kB per mapped file (or [heap], [anon], ...), largest first."""
    resident = {}
    name = None
    with open(f"/proc/{pid}/smaps") as source:
        for line in source:
            parts = line.split()
            if parts and "-" in parts[0] and len(parts) >= 5 and ":" not in parts[0]:
                name = os.path.basename(parts[5]) if len(parts) >= 6 else "[anon]"
            elif parts and parts[0] == "Rss:" and name:
                resident[name] = resident.get(name, 0) + int(parts[1])
    return sorted(resident.items(), key=lambda item: -item[1])


def idle_env(world):
    """The program's environment of `world.start_program`, without the accessibility bridge."""
    data = world.program_data
    env = world.desktop.base_env()
    env.update({
        "XDG_DATA_HOME": os.path.join(data, "data"),
        "XDG_CONFIG_HOME": os.path.join(data, "config"),
        "XDG_CACHE_HOME": os.path.join(data, "cache"),
        "TMPDIR": os.path.join(data, "tmp"),
        "XDG_RUNTIME_DIR": os.path.join(data, "run"),
        "KESTRO_PROFILE": world.profile,
        "QT_QPA_PLATFORM": "xcb",
        "QT_ACCESSIBILITY": "0",
    })
    return env


def measure(name, argv, env, cwd, settle, log):
    process = Process(name, argv, log, env=env, cwd=cwd)
    try:
        time.sleep(settle)
        if not process.alive():
            raise RuntimeError(f"{name} ended: {process.output()}")
        return rollup(process.pid), mappings(process.pid)
    finally:
        process.stop()


@contextlib.contextmanager
def consented_world(build, prefix):
    """The test service's world on a virtual display, with the privacy consent given as a person
    gives it, and a scratch folder: yields (world, scratch); everything goes at the end."""
    scratch = tempfile.mkdtemp(prefix=prefix)
    desktop = Desktop(root, scratch)
    world = None
    try:
        desktop.start()
        world = World(root, build, desktop, Backend.PACKET_TUNNEL, scratch)
        world.start()
        person = Person(world, os.path.join(scratch, "consent"))
        agree_to_consent(person)
        person.quit()
        yield world, scratch
    finally:
        if world:
            world.stop()
        desktop.stop()
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(root, "build", "release"))
    parser.add_argument("--settle", type=float, default=12.0)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    bare = os.path.join(build, "bin", "bare_window")
    with consented_world(build, "idle-memory-") as (world, scratch):
        program = os.path.join(build, "bin", "KestroVPN")
        rows = []
        for round_number in range(1, args.rounds + 1):
            bare_figures, bare_biggest = measure("bare", [bare], idle_env(world), scratch, args.settle,
                                      os.path.join(scratch, f"bare-{round_number}.log"))
            figures, biggest = measure("KestroVPN", [program], idle_env(world),
                                       world.program_data, args.settle,
                                       os.path.join(scratch, f"program-{round_number}.log"))
            rows.append((bare_figures["Rss"], figures["Rss"], figures.get("Anonymous", 0)))
            print(f"round {round_number}: bare window {bare_figures['Rss'] / 1024:.1f} MB, "
                  f"KestroVPN {figures['Rss'] / 1024:.1f} MB "
                  f"({figures['Rss'] / bare_figures['Rss']:.2f}x; anonymous "
                  f"{figures.get('Anonymous', 0) / 1024:.1f} MB)", flush=True)
        bare_median = statistics.median(r[0] for r in rows)
        program_median = statistics.median(r[1] for r in rows)
        print(f"median: bare window {bare_median / 1024:.1f} MB, KestroVPN "
              f"{program_median / 1024:.1f} MB, {program_median / bare_median:.2f}x")
        print("largest resident mappings (last round), MB: KestroVPN, bare window, difference")
        bare_by_name = dict(bare_biggest)
        for name, kilobytes in biggest[:SHOWN_MAPPINGS]:
            bare_kilobytes = bare_by_name.get(name, 0)
            print(f"  {kilobytes / 1024:7.1f} {bare_kilobytes / 1024:7.1f} "
                  f"{(kilobytes - bare_kilobytes) / 1024:+7.1f}  {name}")
        rest = sum(k for _, k in biggest[SHOWN_MAPPINGS:])
        bare_rest = sum(bare_by_name.get(n, 0) for n, _ in biggest[SHOWN_MAPPINGS:])
        print(f"  {rest / 1024:7.1f} {bare_rest / 1024:7.1f} {(rest - bare_rest) / 1024:+7.1f}"
              f"  the other {max(len(biggest) - SHOWN_MAPPINGS, 0)} mappings")


if __name__ == "__main__":
    sys.exit(main())
