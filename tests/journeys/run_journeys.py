#!/usr/bin/python3
"""The journey suite: drives the built KestroVPN from outside, through the accessibility bus,
the keyboard and the pointer, against the test service's world, on both VPN back-ends.

Usage: run_journeys.py --build BUILD_DIR [--only NAME_PART ...] [--explore]
Results and the evidence of failed steps go to BUILD_DIR/journeys/.
"""

import argparse
import os
import shutil
import signal
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from journeys import JOURNEYS  # noqa: E402
from sweep import SWEEPS  # noqa: E402
from expected_failures import EXPECTED_FAILURES  # noqa: E402
from person import Person, StepFailed, SuiteFault  # noqa: E402
from session import Backend, Desktop, SessionError, World  # noqa: E402


class TimeLimit(BaseException):
    """The suite's time is up (scripts/journeys.sh stops it)."""


def _time_up(*_):
    raise TimeLimit()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--only", nargs="*", default=[])
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    args = parser.parse_args()
    # Stopped from outside (the suite's time limit): everything started here is stopped.
    signal.signal(signal.SIGTERM, _time_up)
    timed_out = False

    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    build = os.path.abspath(args.build)
    out = os.path.join(build, "journeys")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    scratch = tempfile.mkdtemp(prefix="journeys-")
    started = time.monotonic()
    results = []
    desktop = Desktop(root, scratch)
    worlds = {}
    try:
        desktop.start()
        print(f"journeys: display {desktop.display}, accessibility bus {desktop.a11y_address}",
              flush=True)
        for journey in JOURNEYS + SWEEPS:
            name = journey.name
            if args.only and not any(part in name for part in args.only):
                continue
            world = worlds.get(journey.backend)
            if world is None:
                world = worlds[journey.backend] = World(root, build, desktop, journey.backend,
                                                        scratch)
                world.start()
            person = Person(world, os.path.join(out, name))
            began = time.monotonic()
            failure = None
            findings = []
            try:
                findings = journey.run(person) or []
            except SuiteFault as error:
                failure = "fault of the suite: " + str(error)
            except StepFailed as error:
                failure = str(error)
            except Exception as error:  # a fault of the suite itself
                failure = f"{type(error).__name__}: {error}\n{traceback.format_exc()}"
            finally:
                person.quit()
            expected = EXPECTED_FAILURES.get(name)
            if failure and failure.startswith("fault of the suite"):
                expected = None
            if person.crashes:
                # A crash is never the known fault: it fails whatever the list says.
                expected = None
                failure = failure or "the program crashed"
            if failure is None:
                verdict = "XPASS" if expected else "PASS"
            else:
                verdict = "XFAIL" if expected else "FAIL"
            steps = [f"{state:6} {what} ({took:.1f} s)" for what, state, took in person.steps]
            results.append((name, verdict, time.monotonic() - began, failure,
                            steps + list(findings), person.crashes))
            print(f"journeys: {verdict:5} {name} ({time.monotonic() - began:.0f} s)", flush=True)
            for line in findings:
                print(f"journeys:         {line}", flush=True)
            if failure:
                print("journeys:         " + failure.replace("\n", "\n journeys:         "),
                      flush=True)
            if verdict == "XPASS":
                print(f"journeys:         listed as an expected failure ({expected}) but passed:"
                      " take it off the list", flush=True)
    except SessionError as error:
        print(f"journeys: the desktop could not be set up: {error}", file=sys.stderr)
        return 2
    except TimeLimit:
        timed_out = True
        print("journeys: stopped by the suite's time limit; the journeys after the last one "
              "reported did not run", flush=True)
    finally:
        for world in worlds.values():
            world.stop()
        desktop.stop()
        if args.keep:
            print(f"journeys: scratch kept in {scratch}")
        else:
            shutil.rmtree(scratch, ignore_errors=True)

    write_report(out, results, time.monotonic() - started)
    failed = [r for r in results if r[1] == "FAIL"]
    crashed = [r for r in results if r[5]]
    print(f"journeys: {len(results)} journeys, {len(failed)} failed, "
          f"{sum(r[1] == 'XFAIL' for r in results)} expected failures, "
          f"{sum(r[1] == 'XPASS' for r in results)} unexpected passes, "
          f"{len(crashed)} with a crash, in {time.monotonic() - started:.0f} s; "
          f"report in {os.path.join(out, 'report.txt')}", flush=True)
    if timed_out:
        return 124
    return 1 if failed or not results else 0


def write_report(out, results, seconds):
    with open(os.path.join(out, "report.txt"), "w") as sink:
        for name, verdict, took, failure, findings, crashes in results:
            sink.write(f"{verdict:5} {name} ({took:.0f} s)\n")
            for line in findings:
                sink.write(f"      {line}\n")
            if failure:
                sink.write("      " + failure.replace("\n", "\n      ") + "\n")
            for crash in crashes:
                sink.write("      crash:\n      " + (crash or "").replace("\n", "\n      ") + "\n")
        sink.write(f"whole suite: {seconds:.0f} s\n")


if __name__ == "__main__":
    sys.exit(main())
