"""A person at the program: looks at its window through the accessibility bus, presses its
controls by the accessibility action, by keys and by the pointer, and waits, always bounded,
for what a press should bring. A step that fails leaves a screenshot and the accessible tree."""

import contextlib
import os
import re
import time
import traceback

from screen_reader import Keyboard, ScreenReader, screenshot
from session import wait_until


class StepFailed(AssertionError):
    pass


class ProgramCrashed(StepFailed):
    pass


class SuiteFault(StepFailed):
    """A fault of the suite itself, never a known fault of the program."""


def _slug(text):
    return re.sub(r"[^a-z0-9]+", "-", text.lower()).strip("-")[:60] or "step"


class Person:
    def __init__(self, world, artifacts):
        self.world = world
        self.artifacts = artifacts
        self.keyboard = Keyboard(world.desktop.display)
        self.reader = None
        self.steps = []
        self.crashes = []
        self._shots = 0

    # The program --------------------------------------------------------------------------

    def launch(self, fresh):
        program = self.world.start_program(fresh)
        self.reader = ScreenReader(program.pid)
        window = wait_until(lambda: self._alive_check() and self.keyboard.window_ids(program.pid),
                            30, 0.2)
        if not window:
            raise StepFailed("KestroVPN showed no window within 30 s")
        self.keyboard.focus_window(window[0])
        if not wait_until(lambda: self._alive_check() and self.reader.application(), 20, 0.2):
            raise StepFailed("KestroVPN did not appear on the accessibility bus within 20 s")

    def quit(self):
        self.world.stop_program()
        self.reader = None

    def _alive_check(self):
        if self.world.program and not self.world.program.alive():
            report = self.world.crash_report()
            self.crashes.append(report)
            raise ProgramCrashed(report)
        return True

    def focus_window(self):
        windows = self.keyboard.window_ids(self.world.program.pid)
        if windows:
            self.keyboard.focus_window(windows[0])

    # Looking -------------------------------------------------------------------------------

    def look(self):
        """The showing tree now; a program that died while it was read is a failure."""
        for attempt in range(5):
            self._alive_check()
            try:
                tree = self.reader.read()
                self._alive_check()
                return tree
            except StepFailed:
                raise
            except Exception as error:  # a window went while it was read, or no answer
                last = error
                time.sleep(0.1)
        self._alive_check()
        raise StepFailed(f"reading the accessible tree failed: {last}")

    def wait_for(self, what, probe, seconds=15.0):
        """Reads the tree until `probe(tree)` gives something true; returns it."""
        end = time.monotonic() + seconds
        tree = None
        while True:
            try:
                tree = self.look()
            except ProgramCrashed:
                raise
            except StepFailed:
                tree = None
            value = probe(tree) if tree is not None else None
            if value:
                return value
            if time.monotonic() >= end:
                raise StepFailed(f"{what}: not seen within {seconds:.0f} s")
            time.sleep(0.2)

    def wait_for_node(self, what, role=None, name=None, seconds=15.0, **kwargs):
        return self.wait_for(what, lambda tree: tree.find(role, name, **kwargs), seconds)

    def settled(self, what, finder, seconds=10.0):
        """The node `finder` picks once it stands still (a page sliding in moves its parts):
        the same place in two reads in a row."""
        end = time.monotonic() + seconds
        last = None
        while True:
            node = finder(self.look())
            if node is not None and last is not None and node.box == last.box:
                return node
            last = node
            if time.monotonic() >= end:
                raise StepFailed(f"{what}: did not stand still within {seconds:.0f} s")
            time.sleep(0.15)

    # Pressing ------------------------------------------------------------------------------

    def press(self, node, how="action"):
        """Presses a control as a person does: "action" (the screen reader's press), "click"
        (the pointer on its centre) or "key" (focus, then Space). The tree is read at once
        after the press, as a screen reader does when the screen changes."""
        if how == "action":
            try:
                self.reader.do_action(node)
            except LookupError as error:
                raise StepFailed(str(error)) from None
        elif how == "click":
            centre = node.centre()
            if not centre:
                raise StepFailed(f"{node.describe()} has no place on the screen to click")
            self.keyboard.click(*centre)
        elif how == "key":
            self.reader.focus(node)
            self.keyboard.key("space")
        else:
            raise ValueError(how)
        return self.look()

    def key(self, *keys):
        self.keyboard.key(*keys)
        return self.look()

    def type_into(self, node, text):
        """Moves the focus into a field as a screen reader does (a click where it will not
        take it), clears it and types the text on the keyboard."""
        def focused(tree):
            found = tree.find(node.role, re.compile("^" + re.escape(node.name) + "$"))
            return found is not None and "focused" in found.states

        self.reader.focus(node)
        try:
            self.wait_for(f"the focus in {node.name!r}", focused, 3)
        except StepFailed:
            centre = node.centre()
            if not centre:
                raise StepFailed(f"{node.describe()} has no place on the screen to click")
            self.keyboard.click(*centre)
            self.wait_for(f"the focus in {node.name!r}", focused, 3)
        self.keyboard.key("ctrl+a", "BackSpace")
        self.keyboard.type(text)
        return self.look()

    # Steps ---------------------------------------------------------------------------------

    @contextlib.contextmanager
    def step(self, what):
        started = time.monotonic()
        try:
            yield
        except Exception as error:
            self.steps.append((what, "failed", time.monotonic() - started))
            self.leave_evidence(what)
            if isinstance(error, StepFailed):
                raise type(error)(f"{what}: {error}") from error
            where = traceback.format_exc(limit=-3)
            raise SuiteFault(f"{what}: {type(error).__name__}: {error}\n{where}") from error
        self.steps.append((what, "passed", time.monotonic() - started))

    def leave_evidence(self, what):
        """A screenshot and the accessible tree of the moment, in the journey's folder."""
        os.makedirs(self.artifacts, exist_ok=True)
        self._shots += 1
        stem = os.path.join(self.artifacts, f"{self._shots:02d}-{_slug(what)}")
        try:
            screenshot(self.world.desktop.display, stem + ".png")
        except Exception as error:
            with open(stem + ".png.error", "w") as sink:
                sink.write(str(error))
        dump = None
        if self.world.program and self.world.program.alive() and self.reader:
            try:
                dump = self.reader.read().dump()
            except Exception as error:
                dump = f"(the tree could not be read: {error})"
        if dump is None:
            dump = self.world.crash_report() or "(no program running)"
        with open(stem + ".tree.txt", "w") as sink:
            sink.write(dump + "\n")
        with open(stem + ".log.txt", "w") as sink:
            sink.write(self.world.program_log()[-20000:])
