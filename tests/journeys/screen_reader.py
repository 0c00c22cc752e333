"""Reads a program's window through the desktop accessibility bus, as a screen reader does, and
presses its controls as a person does: by the accessibility action a screen reader offers, by
keys and by pointer clicks sent through the display server."""

import re
import subprocess
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# A call into a program that hangs fails after this long instead of stopping the suite.
Atspi.set_timeout(4000, 15000)

SHOWING = Atspi.StateType.SHOWING
# Roles whose children are a screen's parts; the rest of a hidden subtree is not read.
_PRESS_ACTIONS = ("press", "click", "activate", "jump")


class Node:
    """One accessible object as read at one moment."""

    __slots__ = ("acc", "role", "name", "description", "states", "actions", "box", "children",
                 "depth", "text", "parent")

    def __init__(self, acc, depth, parent):
        self.acc = acc
        self.depth = depth
        self.parent = parent
        self.children = []
        self.role = acc.get_role_name() or ""
        self.name = acc.get_name() or ""
        try:
            self.description = acc.get_description() or ""
        except Exception:
            self.description = ""
        state_set = acc.get_state_set()
        self.states = {s.value_nick for s in state_set.get_states()} if state_set else set()
        self.actions = []
        try:
            action = acc.get_action_iface()
            if action is not None:
                self.actions = [action.get_action_name(i) or "" for i in
                                range(action.get_n_actions())]
        except Exception:
            self.actions = []
        self.box = None
        try:
            component = acc.get_component_iface()
            if component is not None:
                rect = component.get_extents(Atspi.CoordType.SCREEN)
                self.box = (rect.x, rect.y, rect.width, rect.height)
        except Exception:
            self.box = None
        self.text = ""
        if self.role in ("text", "password text", "entry"):
            try:
                text = acc.get_text_iface()
                if text is not None:
                    self.text = text.get_text(0, -1) or ""
            except Exception:
                self.text = ""

    @property
    def label(self):
        return self.name or self.text or self.description

    def showing(self):
        return "showing" in self.states

    def pressable(self):
        return any(a.lower() in _PRESS_ACTIONS or a.lower() == "toggle" for a in self.actions)

    def centre(self):
        if not self.box:
            return None
        x, y, w, h = self.box
        return x + w // 2, y + h // 2

    def walk(self):
        yield self
        for child in self.children:
            yield from child.walk()

    def describe(self):
        parts = [self.role, repr(self.name)]
        if self.text and self.text != self.name:
            parts.append(f"text={self.text!r}")
        if self.description:
            parts.append(f"description={self.description!r}")
        interesting = sorted(self.states & {"focused", "checked", "selected", "pressed",
                                            "enabled", "focusable", "expanded", "collapsed",
                                            "modal", "active"})
        if interesting:
            parts.append("[" + ",".join(interesting) + "]")
        if self.actions:
            parts.append("actions=" + "/".join(self.actions))
        if self.box:
            parts.append("at %d,%d %dx%d" % self.box)
        return " ".join(parts)


class Tree:
    """What shows of a program's windows at one moment."""

    def __init__(self, roots):
        self.roots = roots

    def nodes(self):
        for root in self.roots:
            yield from root.walk()

    def dump(self):
        return "\n".join("  " * n.depth + n.describe() for n in self.nodes())

    def find_all(self, role=None, name=None, pressable=None, within=None):
        pattern = re.compile(name, re.IGNORECASE) if isinstance(name, str) else name
        roles = (role,) if isinstance(role, str) else role
        source = within.walk() if within else self.nodes()
        found = []
        for node in source:
            if roles and node.role not in roles:
                continue
            if pattern and not pattern.search(node.label):
                continue
            if pressable is not None and node.pressable() != pressable:
                continue
            found.append(node)
        return found

    def find(self, role=None, name=None, **kwargs):
        found = self.find_all(role, name, **kwargs)
        return found[0] if found else None

    def texts(self):
        """Every named thing that shows, in reading order."""
        return [n.label for n in self.nodes() if n.label]


class ScreenReader:
    """The accessible side of one running program, found by its process id."""

    def __init__(self, pid):
        self.pid = pid
        self._app = None

    def application(self):
        if self._app is not None:
            return self._app
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is None:
                continue
            try:
                if app.get_process_id() == self.pid:
                    app.set_cache_mask(Atspi.Cache.NONE)
                    self._app = app
                    return app
            except Exception:
                continue
        return None

    def read(self, max_nodes=3000):
        """The showing part of every window of the program. Raises when the program does not
        answer."""
        app = self.application()
        if app is None:
            raise LookupError("the program is not on the accessibility bus")
        app.clear_cache()
        count = [0]

        def visit(acc, depth, parent):
            node = Node(acc, depth, parent)
            count[0] += 1
            if depth > 0 and not node.showing():
                return None
            if count[0] >= max_nodes:
                return node
            try:
                count_children = acc.get_child_count()
            except Exception:  # gone while read: the screen is changing
                return node
            for i in range(count_children):
                try:
                    child = acc.get_child_at_index(i)
                    kid = visit(child, depth + 1, node) if child is not None else None
                except Exception:  # a part that went while it was read is not on the screen
                    continue
                if kid is not None:
                    node.children.append(kid)
            return node

        roots = []
        for i in range(app.get_child_count()):
            window = app.get_child_at_index(i)
            if window is None:
                continue
            node = visit(window, 0, None)
            if node is not None and node.showing():
                roots.append(node)
        return Tree(roots)

    @staticmethod
    def do_action(node, names=_PRESS_ACTIONS):
        """Runs the node's first action named in `names` (a screen reader's "press")."""
        for index, action in enumerate(node.actions):
            if action.lower() in names:
                try:
                    iface = node.acc.get_action_iface()
                except Exception:
                    iface = None
                if iface is None:
                    raise LookupError(f"{node.describe()} went from the screen before its press")
                return bool(iface.do_action(index))
        raise LookupError(f"{node.describe()} offers no action among {', '.join(names)}")

    @staticmethod
    def focus(node):
        component = node.acc.get_component_iface()
        return bool(component and component.grab_focus())


class Keyboard:
    """Keys and pointer clicks through the display server (XTEST, via xdotool)."""

    def __init__(self, display):
        self.display = display

    def _run(self, *args):
        subprocess.run(["xdotool", *args], check=True, timeout=10,
                       env={"DISPLAY": self.display, "PATH": "/usr/bin:/bin"})

    def window_ids(self, pid):
        reply = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                               capture_output=True, text=True, timeout=10,
                               env={"DISPLAY": self.display, "PATH": "/usr/bin:/bin"})
        return [line for line in reply.stdout.split() if line.strip()]

    def focus_window(self, window):
        self._run("windowfocus", "--sync", window)

    def key(self, *keys):
        for key in keys:
            self._run("key", "--clearmodifiers", key)
            time.sleep(0.05)

    def type(self, text):
        self._run("type", "--delay", "30", "--clearmodifiers", text)

    def click(self, x, y):
        self._run("mousemove", str(x), str(y))
        time.sleep(0.05)
        self._run("click", "1")


def screenshot(display, path):
    """The whole display as a PNG."""
    with open(path, "wb") as sink:
        xwd = subprocess.Popen(["xwd", "-root", "-silent", "-display", display],
                               stdout=subprocess.PIPE)
        to_pnm = subprocess.Popen(["xwdtopnm"], stdin=xwd.stdout, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        xwd.stdout.close()
        to_png = subprocess.Popen(["pnmtopng"], stdin=to_pnm.stdout, stdout=sink,
                                  stderr=subprocess.DEVNULL)
        to_pnm.stdout.close()
        to_png.wait(30)
        xwd.wait(30)
