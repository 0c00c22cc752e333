"""The journeys a person takes through KestroVPN, each from a fresh start of the program."""

import re

from person import StepFailed
from session import Backend  # noqa: F401 (the sweeps name it through here)

MEMBER = "member"
PASSWORD = "test-pass-1"

BUTTONS = ("push button", "toggle button", "check box", "radio button", "menu item", "link")
ROWS = ("tree item", "list item", "table cell", "table row")
TEXT_FIELDS = ("text", "password text", "entry")


def words(*alternatives):
    """A pattern matching any of the texts whole (case-insensitive)."""
    return re.compile("^(" + "|".join(re.escape(a) for a in alternatives) + ")$", re.IGNORECASE)


# The world's texts in English.
AGREE = words("Agree and continue")
SIGN_IN = words("Sign in")
BACK = words("Back")
CLOSE = re.compile(r"^(Close|Skip)\b", re.IGNORECASE)
CONNECTED = words("Connected")
NOT_CONNECTED = words("Not connected")


class Journey:
    def __init__(self, name, backend, steps):
        self.name = name
        self.backend = backend
        self.steps = steps

    def run(self, person):
        return self.steps(person)


# Pieces of journeys -------------------------------------------------------------------------


def home_shows(tree):
    """The home screen: the connect button with its status word as its name."""
    return tree.find(BUTTONS, words("Connected", "Not connected", "Connecting…",
                                    "Disconnecting…", "Reconnecting…"))


def close_covering_ads(person, seconds=6.0):
    """Closes a launch ad or notice that covers the screen, as a person does, by its close
    control; returns when the home shows uncovered."""
    import time

    end = time.monotonic() + seconds
    while time.monotonic() < end:
        tree = person.look()
        closer = tree.find(BUTTONS, CLOSE)
        if closer is not None:
            person.press(closer, "action")
            time.sleep(0.3)
            continue
        if home_shows(tree):
            return tree
        time.sleep(0.2)
    return person.look()


def close_notices(person):
    """Closes a notice that came up over the screen (it takes the taps meant for the screen
    under it)."""
    for _ in range(3):
        closer = person.look().find(BUTTONS, CLOSE)
        if closer is None:
            return
        person.press(closer, "action")
        person.wait_for("the notice to close", lambda t: t.find(BUTTONS, CLOSE) is None, 5)


def agree_to_consent(person):
    with person.step("the consent shows on a first start"):
        person.launch(fresh=True)
        agree = person.wait_for_node("the consent's agree button", BUTTONS, AGREE, seconds=40)
    with person.step("agree to the consent by its accessibility action"):
        person.press(agree, "action")
        person.wait_for("the consent to close", lambda t: not t.find(BUTTONS, AGREE), 20)
    with person.step("the home shows, its ads closed"):
        person.wait_for("the home screen", lambda t: home_shows(t) or t.find(BUTTONS, CLOSE), 40)
        tree = close_covering_ads(person)
        if not home_shows(tree):
            raise StepFailed("no home screen after closing the launch ad")


def sign_in(person, account=MEMBER):
    with person.step("open the sign-in page from the home"):
        tree = person.look()
        button = tree.find(BUTTONS, SIGN_IN) or tree.find(BUTTONS, words("Sign in / Register",
                                                                          "Log in"))
        if button is None:
            raise StepFailed("no sign-in button on the home")
        person.press(button, "action")
        existing = person.wait_for_node("the sign-in choices", BUTTONS,
                                        words("Sign in with an existing account"))
        person.press(existing, "action")
        person.wait_for("the sign-in form", lambda t: len(t.find_all(TEXT_FIELDS)) >= 2)

    def field(index):
        close_notices(person)

        def finder(tree):
            fields = tree.find_all(TEXT_FIELDS)
            return fields[index] if len(fields) > index else None
        return person.settled("the sign-in form", finder)

    with person.step(f"type {account}'s name and password and press Enter"):
        person.type_into(field(0), account)
        person.type_into(field(1), PASSWORD)
        person.key("Return")
    with person.step("the home shows the member signed in"):
        person.wait_for("the home after signing in",
                        lambda t: home_shows(t) and not t.find(BUTTONS, SIGN_IN), 30)
        tree = close_covering_ads(person)
        if tree.find(BUTTONS, SIGN_IN):
            raise StepFailed("the home still offers to sign in")


def signed_in_home(person):
    """The program as its last run left it; where that was no signed-in home (the first run),
    the consent and the member's sign-in first."""
    with person.step("start the program again"):
        person.launch(fresh=False)
        first = person.wait_for("the consent or the home",
                                lambda t: t.find(BUTTONS, AGREE) or home_shows(t), 40)
    if first.role and AGREE.match(first.label):
        person.quit()
        agree_to_consent(person)
        sign_in(person)
        return
    with person.step("the home shows, its ads closed"):
        tree = close_covering_ads(person)
    if tree.find(BUTTONS, SIGN_IN):
        sign_in(person)


def location_card(tree):
    """The card under the status word that names the chosen location."""
    connect = home_shows(tree)
    if connect is None or not connect.box:
        return None
    below = [n for n in tree.find_all(BUTTONS) if n.box and n.box[1] > connect.box[1] +
             connect.box[3] and n.box[0] > 40]
    return min(below, key=lambda n: n.box[1]) if below else None


def open_nodes_page(person, how="action"):
    with person.step(f"open the nodes page from the location card ({how})"):
        tree = person.look()
        card = location_card(tree)
        if card is None:
            raise StepFailed("no location card on the home")
        person.press(card, how)
        return person.wait_for("the nodes page's region rows",
                               lambda t: t.find(ROWS, REGION_ROWS), 20)


REGION_ROWS = re.compile(r"^(Japan|Singapore|Hong Kong|South Korea|United Kingdom)$")


def region_chosen(person, region):
    """The nodes page closes and the home's location card names the region."""
    def chosen(tree):
        card = home_shows(tree) and not tree.find(ROWS, REGION_ROWS) and location_card(tree)
        return card if card and region.lower() in card.label.lower() else None

    return person.wait_for(f"the home's location card naming {region}", chosen, 40)


def pick_region_by_keyboard(person, region):
    with person.step(f"pick {region} with the arrow keys and Enter"):
        tree = person.look()
        rows = tree.find(("tree", "tree table", "table", "list"), None)
        if rows is None:
            raise StepFailed("no list of regions")
        if not person.reader.focus(rows):
            # Focus as a keyboard user reaches it: Tab until the list has it.
            for _ in range(12):
                tree = person.key("Tab")
                if "focused" in (tree.find(rows.role) or rows).states:
                    break
        tree = person.key("Home")
        for _ in range(30):
            current = [n for n in tree.find_all(ROWS) if n.states & {"focused", "selected"}]
            if current and current[0].label == region:
                break
            tree = person.key("Down")
        else:
            raise StepFailed(f"the arrow keys never reached {region}")
        person.key("Return")
    with person.step(f"the home names {region}"):
        region_chosen(person, region)


def pick_region_by_action(person, region):
    with person.step(f"pick {region} by its accessibility action"):
        tree = person.look()
        row = tree.find(ROWS, words(region))
        if row is None:
            raise StepFailed(f"no row named {region}")
        person.press(row, "action")
    with person.step(f"the home names {region}"):
        region_chosen(person, region)


def status_word(tree):
    button = home_shows(tree)
    return button.name if button else None


def connect_and_disconnect(person):
    with person.step("press the connect button"):
        tree = person.look()
        if status_word(tree) != "Not connected":
            raise StepFailed(f"the home says {status_word(tree)!r} before connecting")
        person.press(home_shows(tree), "action")

    def connected_or_portal(tree):
        if status_word(tree) == "Connected":
            return "home"
        if not home_shows(tree) and tree.find(BUTTONS, BACK):
            return "portal"
        return None

    with person.step("see connected"):
        where = person.wait_for("the home saying Connected", connected_or_portal, 45)
        if where == "portal":
            # The sites portal opens on connecting; its Back leads home.
            person.press(person.look().find(BUTTONS, BACK), "action")
            person.wait_for("the home after the portal's Back",
                            lambda t: status_word(t) == "Connected", 15)
    with person.step("press the connect button again to disconnect"):
        import time
        time.sleep(0.5)  # a press right after the last toggle is ignored
        person.press(home_shows(person.look()), "action")
        person.wait_for("the home saying Not connected",
                        lambda t: status_word(t) == "Not connected", 45)


def connect_journey(person):
    """Consent, sign in as the member, pick a region on the nodes page by keyboard, connect,
    see connected, disconnect."""
    agree_to_consent(person)
    sign_in(person)
    open_nodes_page(person, "action")
    pick_region_by_keyboard(person, "Singapore")
    connect_and_disconnect(person)


def region_by_action_journey(person):
    """A screen-reader user picks a region by the row's accessibility action."""
    signed_in_home(person)
    open_nodes_page(person, "action")
    pick_region_by_action(person, "Japan")


JOURNEYS = [
    Journey("connect[packet_tunnel]", Backend.PACKET_TUNNEL, connect_journey),
    Journey("connect[helper_tool]", Backend.HELPER_TOOL, connect_journey),
    Journey("region_by_action", Backend.PACKET_TUNNEL, region_by_action_journey),
]
