"""The sweep: every screen a person reaches in two presses from a starting screen (the home, the
account menu, the help menu) is opened and left by its Back, and the screen before it must
come back. Each dead end is reported by the path that reached it; after one the program is
started again (signed in, as its last run left it) and the sweep goes on."""

import re
import time

import journeys as J
from person import ProgramCrashed, StepFailed

# Controls a sweep never presses: they sign out, delete, quit, connect or type.
SKIP = re.compile(r"(sign out|log ?out|delete|remove|quit|exit|connect|disconnect|"
                  r"search the web|withdraw|redeem|switch|unbind|sign out other)", re.IGNORECASE)
STATUS_WORDS = {"Connected", "Not connected", "Connecting…", "Disconnecting…", "Reconnecting…"}
PRIVATE_GLYPH = re.compile("[\ue000-\uf8ff]")
DIGITS = re.compile(r"\d")
BOTTOM_BAR_TOP = 669
PRESS_ROLES = J.BUTTONS + J.ROWS + ("page tab",)
# What a second press tries on a screen: its first buttons and rows (tabs and ticks change
# the screen in place).
SECOND_STEP_ROLES = ("push button", "menu item", "link") + J.ROWS
SECOND_STEP_CONTROLS = 8


def spoken(node):
    """A control's name as one line."""
    return " ".join(node.label.split())


def _usable_name(text):
    return bool(text) and not PRIVATE_GLYPH.search(text) and not DIGITS.search(text)


UNNAMED = "an unnamed screen"


def screen_name(tree):
    """What a person calls the screen: the title beside its Back, else the home, else its
    first text."""
    for back in tree.find_all(J.BUTTONS, J.BACK):
        bar = back.parent
        if bar is None:
            continue
        for sibling in bar.children:
            if sibling is not back and sibling.role == "label" and sibling.label:
                return sibling.label
        return "a page with Back"
    if J.home_shows(tree):
        return "home"
    labels = [n.label for n in tree.find_all("label") if _usable_name(n.label)]
    return labels[0] if labels else UNNAMED


def signature(tree):
    """The named controls and texts that show, without those that count or tick."""
    return frozenset((n.role, n.label) for n in tree.nodes()
                     if n.role in PRESS_ROLES + ("label",) and _usable_name(n.label))


def pressables(tree, known=frozenset()):
    """The controls of the screen a sweep presses: each named one once (the first row of a
    list stands for the rest), none of the bottom bar, none that `known` holds."""
    found, seen_lists = [], set()
    for node in tree.find_all(PRESS_ROLES):
        if not node.label or not node.box or SKIP.search(node.label) or \
                node.label in STATUS_WORDS or J.BACK.match(node.label):
            continue
        if node.box[1] >= BOTTOM_BAR_TOP or node.box[2] <= 0 or node.box[3] <= 0:
            continue
        if known and ((node.role, node.label) in known or node.role not in SECOND_STEP_ROLES):
            continue
        if node.role in J.ROWS:
            parent = id(node.parent)
            if parent in seen_lists:
                continue
            seen_lists.add(parent)
        found.append(node)
    return found


class Sweep:
    def __init__(self, person, origin, reach, deadline, opens_in_place=False):
        self.person = person
        self.origin = origin
        self.reach = reach  # from the signed-in home to the origin screen
        # The origin's rows open their screens in place of it (the account menu's do), so
        # their Back leads to the home under it.
        self.opens_in_place = opens_in_place
        self.deadline = deadline
        self.findings = []
        self.dead_ends = []
        self.visited = set()

    def out_of_time(self):
        return time.monotonic() >= self.deadline

    def back_to_origin(self, tree):
        """From the home by the way the sweep reached the origin, from anywhere else by
        starting the program again."""
        if J.home_shows(tree):
            return self.reach(self.person)
        return self.restart()

    def restart(self):
        """Starts the program again, signed in, and goes to the origin."""
        self.person.quit()
        self.person.launch(fresh=False)
        self.person.wait_for("the home", lambda t: J.home_shows(t) or t.find(J.BUTTONS, J.CLOSE),
                             40)
        J.close_covering_ads(self.person)
        return self.reach(self.person)

    def open(self, node):
        """Presses a control as a screen-reader user does where it offers a press, else with
        the pointer; returns the tree after the screen changed, or None."""
        before = signature(self.person.look())
        how = "action" if any(a.lower() in ("press", "click", "activate") for a in
                              node.actions) else "click"
        try:
            self.person.press(node, how)
        except ProgramCrashed:
            raise
        except StepFailed:
            # The screen took the control away itself before the press (a list that loaded
            # more): nothing was opened.
            return None, how + ", gone before its press"
        try:
            tree = self.person.wait_for("a change", lambda t: signature(t) != before and t, 2.5)
        except ProgramCrashed:
            raise
        except StepFailed:
            return None, how
        time.sleep(0.4)  # the new screen finishes building
        return self.person.look(), how

    def leave(self, path, tree, expected_name, or_home=False):
        """Leaves the screen by its Back (the accessibility action, then a click) and checks
        the screen before it returns (or the home, with `or_home`); a dialog without Back is
        left with Escape."""
        back = tree.find(J.BUTTONS, J.BACK)

        def returned(t):
            return screen_name(t) == expected_name or (or_home and J.home_shows(t))

        if back is None:
            self.person.key("Escape")
            try:
                self.person.wait_for("the screen before", returned, 3)
                return True
            except StepFailed:
                self.dead_end(path, f"shows no Back and Escape does not leave it "
                              f"(stays on {screen_name(self.person.look())!r})")
                return False
        by_action = True
        try:
            self.person.press(back, "action")
            self.person.wait_for("the screen before", returned, 3)
            return True
        except ProgramCrashed:
            raise
        except (StepFailed, LookupError):
            by_action = False
        now = self.person.look()
        back = now.find(J.BUTTONS, J.BACK)
        if back is not None and not returned(now):
            self.person.press(back, "click")
            try:
                self.person.wait_for("the screen before", returned, 4)
                self.dead_end(path, "Back does nothing by the accessibility action "
                              "(a click on it works)")
                return True
            except StepFailed:
                pass
        now = self.person.look()
        self.dead_end(path, f"Back by {'action and click' if not by_action else 'click'} "
                      f"does not return to {expected_name!r} (shows {screen_name(now)!r})")
        return False

    def close_dialog(self, before):
        """A press that changed the screen but not its name opened a dialog or sheet over it,
        or changed the screen in place (a row unfolds): Escape closes a dialog, and its Close
        or Cancel one that Escape leaves. True when the screen before shows again."""
        self.person.key("Escape")
        try:
            self.person.wait_for("the dialog to close", lambda t: signature(t) == before, 1.5)
            return True
        except StepFailed:
            pass
        closer = self.person.look().find(J.BUTTONS, re.compile(r"^(Close|Cancel|OK|Got it)$",
                                                               re.IGNORECASE))
        if closer is not None and closer.pressable():
            self.person.press(closer, "action")
            try:
                self.person.wait_for("the dialog to close", lambda t: signature(t) == before,
                                     1.5)
                return True
            except StepFailed:
                pass
        return False

    def leave_same_named(self, path, control):
        """A page that bears the title of the one it was opened from (a message opened from
        the list of messages) is left by its Back: the control that opened it shows again."""
        if DIGITS.search(control.label):
            return True  # a control that counts (an ad closing in some seconds) goes by itself
        tree = self.person.look()
        back = tree.find(J.BUTTONS, J.BACK)
        if back is None or tree.find(control.role, J.words(control.label)) is not None:
            return True

        def returned(t):
            return t.find(control.role, J.words(control.label)) is not None

        for how in ("action", "click"):
            try:
                self.person.press(back, how)
                self.person.wait_for("the screen before", returned, 3)
                if how == "click":
                    self.dead_end(path, "Back does nothing by the accessibility action "
                                  "(a click on it works)")
                return True
            except ProgramCrashed:
                raise
            except (StepFailed, LookupError):
                back = self.person.look().find(J.BUTTONS, J.BACK)
                if back is None:
                    break
        self.dead_end(path, "Back by action and click does not return to the screen it was "
                      "opened from")
        return False

    def dead_end(self, path, what):
        line = f"dead end: {' > '.join(path)}: {what}"
        self.dead_ends.append(line)
        self.findings.append(line)
        self.person.leave_evidence(" ".join(path[-2:]))

    def run(self):
        tree = self.reach(self.person)
        self.person.leave_evidence(f"the {self.origin}")
        origin_name = screen_name(tree)
        origin_controls = signature(tree)
        total = len(pressables(tree))
        for index in range(total):
            if self.out_of_time():
                self.findings.append(f"stopped for time before {total - index} of {total} "
                                     f"controls of {self.origin}")
                break
            tree = self.person.look()
            if screen_name(tree) != origin_name:
                tree = self.back_to_origin(tree)
            controls = pressables(tree)
            if index >= len(controls):
                break
            control = controls[index]
            path = [self.origin, spoken(control)]
            before = signature(tree)
            opened, how = self.open(control)
            if opened is None:
                self.findings.append(f"nothing opens: {' > '.join(path)} ({how})")
                continue
            name = screen_name(opened)
            if name == origin_name:
                self.findings.append(f"changes {origin_name!r} in place or opens a dialog: "
                                     f"{' > '.join(path)}")
                self.close_dialog(before)
                continue
            self.findings.append(f"opens {name!r}: {' > '.join(path)}"
                                 + (" (only by a click: no press action)" if how == "click"
                                    else ""))
            if name not in self.visited:
                self.visited.add(name)
                if not self.second_step(path, opened, name, origin_controls, origin_name):
                    # Back on there, to try this screen's own Back.
                    tree = self.person.look()
                    if screen_name(tree) != origin_name:
                        tree = self.back_to_origin(tree)
                    again = pressables(tree)
                    if index >= len(again):
                        continue
                    opened, _ = self.open(again[index])
                    if opened is None or screen_name(opened) != name:
                        continue
            if (self.leave(path, self.person.look(), origin_name, self.opens_in_place)
                    and self.opens_in_place and J.home_shows(self.person.look())):
                self.findings.append(f"its Back leads to the home, as it opened in place of "
                                     f"{origin_name!r}: {' > '.join(path)}")

    def second_step(self, path, tree, name, origin_controls, origin_name):
        """Every control of the screen `name` that its origin did not show; True when the
        sweep still stands on `name`."""
        controls = pressables(tree, origin_controls)[:SECOND_STEP_CONTROLS]
        for index in range(len(controls)):
            if self.out_of_time():
                return True
            tree = self.person.look()
            if screen_name(tree) != name:
                return False
            current = pressables(tree, origin_controls)
            if index >= len(current):
                break
            control = current[index]
            step = path + [spoken(control)]
            before = signature(tree)
            opened, how = self.open(control)
            if opened is None:
                continue
            second = screen_name(opened)
            if second == UNNAMED:
                # Caught between two screens (a press that closes this one): the one it
                # settles on.
                try:
                    opened = self.person.wait_for(
                        "the screen to settle", lambda t: screen_name(t) != UNNAMED and t, 3)
                    second = screen_name(opened)
                except ProgramCrashed:
                    raise
                except StepFailed:
                    pass
            if second == name:
                if not self.close_dialog(before) and not self.leave_same_named(step, control):
                    return False
                continue
            if second == origin_name:
                # The press did its work and closed the screen (a region picked).
                self.findings.append(f"leads back to {origin_name!r}: {' > '.join(step)}")
                return False
            self.findings.append(f"opens {second!r}: {' > '.join(step)}"
                                 + (" (only by a click: no press action)" if how == "click"
                                    else ""))
            if not self.leave(step, self.person.look(), name):
                return False
        return True


def sweep_journey(origin, reach, seconds, opens_in_place=False):
    def steps(person):
        J.signed_in_home(person)
        sweep = Sweep(person, origin, reach, time.monotonic() + seconds, opens_in_place)
        with person.step(f"open and leave every screen two presses from {origin}"):
            try:
                sweep.run()
            except ProgramCrashed as crash:
                sweep.findings.append(f"the program crashed: {crash}")
                raise
        if sweep.dead_ends:
            person.steps.append((f"{len(sweep.dead_ends)} dead ends", "failed", 0))
            raise StepFailed(f"{len(sweep.dead_ends)} dead ends from {origin}:\n" +
                             "\n".join(sweep.dead_ends) + "\n" +
                             "\n".join(f for f in sweep.findings if f not in sweep.dead_ends))
        return sweep.findings

    return steps


def reach_home(person):
    return person.wait_for("the home", J.home_shows, 10) and person.look()


def bottom_bar_tab(tree, name):
    """The bottom bar's button of that name (the bar's tabs are plain buttons)."""
    for tab in tree.find_all(J.BUTTONS, J.words(name)):
        if tab.box and tab.box[1] >= BOTTOM_BAR_TOP:
            return tab
    return None


def reach_tab(name):
    def reach(person):
        tree = reach_home(person)
        for how in ("action", "click"):
            tab = bottom_bar_tab(tree, name)
            if tab is None:
                raise StepFailed(f"no {name} tab in the bottom bar")
            person.press(tab, how)
            try:
                person.wait_for(f"the {name} menu", lambda t: not J.home_shows(t), 5)
                time.sleep(0.4)
                return person.look()
            except ProgramCrashed:
                raise
            except StepFailed:
                tree = person.look()
        raise StepFailed(f"dead end: the bottom bar's {name} tab opens nothing, neither by "
                         "its accessibility action nor by a click")

    return reach


SWEEPS = [
    J.Journey("sweep[home]", J.Backend.PACKET_TUNNEL, sweep_journey("home", reach_home, 90)),
    J.Journey("sweep[account menu]", J.Backend.PACKET_TUNNEL,
              sweep_journey("account menu", reach_tab("Account"), 60, opens_in_place=True)),
    J.Journey("sweep[help menu]", J.Backend.PACKET_TUNNEL,
              sweep_journey("help menu", reach_tab("Help"), 60)),
]
