#!/usr/bin/python3
"""Drives the running client by keys alone (xdotool) while Orca runs, and prints what Orca said at
each step, from its debug log. Tab moves to a control by the name the reader reads for it, as a blind
user moves; the tree is read only to know where the focus is. Ends by checking that nothing spoken
holds a typed password, passphrase or PIN digit.

    orca_journey.py ORCA_DEBUG_LOG   (run by hear_orca.sh)
"""
import re
import subprocess
import sys
import time

import pyatspi

LOG = sys.argv[1]
WRONG_PASSWORD, PIN = "wrong-password", "2580"
WRONG_PASSPHRASE = "amber-canyon"
# An utterance may span lines; Orca writes its voice settings after it.
SPOKEN = re.compile(r"^(\d\d:\d\d:\d\d\.\d+) - SPEECH OUTPUT: '(.*?)'\s?(?:\{|voice=)", re.S | re.M)


def spoken():
    """Every utterance in the log so far, with the time of day Orca logged it at."""
    with open(LOG, encoding="utf-8", errors="replace") as log:
        return [(m.group(1), " ".join(m.group(2).split())) for m in SPOKEN.finditer(log.read())]


def now():
    return time.strftime("%H:%M:%S.") + f"{time.time() % 1:.6f}"[2:]


def app():
    for _ in range(120):
        for a in pyatspi.Registry.getDesktop(0):
            if a is not None and (a.name or "").lower().startswith("naveth"):
                return a
        time.sleep(0.5)
    sys.exit("the client did not come up on the accessibility bus")


def focused(node):
    """The deepest node that holds the focus."""
    try:
        if node.getRole() not in (pyatspi.ROLE_APPLICATION, pyatspi.ROLE_FRAME) \
                and not node.getState().contains(pyatspi.STATE_SHOWING):
            return None
        for child in node:
            if child is not None:
                found = focused(child)
                if found is not None:
                    return found
        if node.getState().contains(pyatspi.STATE_FOCUSED):
            return node
    except Exception:
        return None
    return None


def key(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)
    time.sleep(0.4)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "120", text], check=True)
    time.sleep(0.4)


def tab_to(name, role=None, most=40):
    """Presses Tab until the focus is on a node with this name (any name for None) and role."""
    seen = []
    for _ in range(most):
        node = focused(APP)
        if node is not None and (name is None or (node.name or "") == name) \
                and (role is None or node.getRole() == role):
            return
        seen.append("none" if node is None else f"{node.getRoleName()}: {node.name!r}")
        key("Tab")
    sys.exit(f"Tab never reached {name!r}; the focus was on: " + ", ".join(seen))


steps = []


def step(title, actions, settle=3.0):
    steps.append((title, now()))
    actions()
    time.sleep(settle)


APP = app()
time.sleep(3)
# No window manager runs on the X server: give the window the keyboard as one would.
subprocess.run(["xdotool", "search", "--sync", "--name", "^Naveth", "windowfocus", "--sync"], check=True)
time.sleep(2)

step("start: the sign-in screen", lambda: None, settle=1)
step("passphrase sign-in, a wrong passphrase",
     lambda: (tab_to("Passphrase"), key("Return"), tab_to(None, pyatspi.ROLE_TEXT), type_text("QX4D-7MTA"),
              tab_to(None, pyatspi.ROLE_PASSWORD_TEXT), type_text(WRONG_PASSPHRASE), key("Return")), settle=4)
step("back", lambda: key("Escape"), settle=2)
step("wrong password", lambda: (tab_to("Email"), type_text("demo@naveth.test"),
                                tab_to("", pyatspi.ROLE_PASSWORD_TEXT), type_text(WRONG_PASSWORD), key("Return")))
step("segment by arrow key: Sign up", lambda: (tab_to("Sign in", pyatspi.ROLE_PAGE_TAB_LIST), key("Right")), settle=2)
step("passphrase sign-up: the one-time passphrase after Generate",
     lambda: (tab_to("Passphrase"), key("Return"), tab_to("Generate"), key("Return")), settle=5)
# The new account is signed in as the page is left: the rest of the journey is its own.
step("leave it", lambda: (key("Escape"), tab_to("Close"), key("Return")), settle=5)
step("failed connect (hear_orca.sh fails the first)", lambda: (tab_to("Power"), key("space")), settle=6)
step("connect", lambda: key("space"), settle=6)
step("disconnect", lambda: key("space"), settle=5)
step("destination: Routes", lambda: (tab_to("Routes"), key("Return")), settle=3)
step("destination and page title: Settings > Speed test", lambda: (tab_to("Settings"), key("Return"), tab_to("Speed test"), key("Return")), settle=3)
step("segment by arrow key: History", lambda: (tab_to("Run", pyatspi.ROLE_PAGE_TAB_LIST), key("Right")), settle=2)
step("back", lambda: key("Escape"), settle=2)
step("page title: Logs", lambda: (tab_to("Logs"), key("Return")), settle=3)
step("back", lambda: key("Escape"), settle=2)
step("page title: App lock, then Set a PIN from its switch",
     lambda: (tab_to("App lock"), key("Return"), tab_to("App lock", pyatspi.ROLE_CHECK_BOX), key("space")), settle=3)
step("type a PIN twice", lambda: (type_text(PIN), key("Return"), type_text(PIN), key("Return")), settle=3)
step("a snack-bar message", lambda: None, settle=1)
step("Account > Lock now: the lock screen", lambda: (key("Escape"), tab_to("Account"), key("Return"), tab_to("Lock now"), key("Return")), settle=4)
def type_slowly(digits):
    """A digit at a time, each once the reader has had time to speak the count."""
    for digit in digits:
        type_text(digit)
        time.sleep(1.5)


step("wrong PIN typed: count, then Wrong PIN", lambda: type_slowly("111111"), settle=4)
step("right PIN typed", lambda: type_slowly(PIN), settle=4)

time.sleep(3)  # Orca writes its log a little late
all_said = spoken()
held = []
for i, (title, start) in enumerate(steps):
    end = steps[i + 1][1] if i + 1 < len(steps) else "99"
    print(f"== {title}")
    pin_step = "PIN" in title
    for stamp, text in all_said:
        if not start <= stamp < end:
            continue
        print(f"   {text}")
        # A typed secret anywhere; while PIN digits are typed, any digit said alone or a run of them
        # (an account number typed in the open may be echoed).
        if WRONG_PASSWORD in text or WRONG_PASSPHRASE in text or PIN in text \
                or (pin_step and (re.fullmatch(r"\s*\d\s*", text) or re.search(r"\d{2,}", text))):
            held.append(text)
print("== nothing spoken holds a typed password, passphrase or PIN digit:", "yes" if not held else f"NO: {held}")
