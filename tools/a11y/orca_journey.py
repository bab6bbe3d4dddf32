#!/usr/bin/python3
"""Starts the client, drives it by keys alone (xdotool) while Orca runs, and checks what Orca said at
each step, from its debug log. Each step names what it must hear (it waits for that, not for a fixed
time) and what it must not; the run fails when Orca is not running, when a step did not hear what it
expects or heard what it must not, and when anything spoken holds a typed password, passphrase or PIN
digit. Tab moves to a control by the name the reader reads for it, as a blind user moves; the tree is
read only to know where the focus is.

    orca_journey.py ORCA_DEBUG_LOG ORCA_PID CLIENT_DIR WORK_DIR   (run by hear_orca.sh)
"""
import os
import re
import subprocess
import sys
import time

import pyatspi

LOG, ORCA_PID, CLIENT_DIR, WORK = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
WRONG_PASSWORD, PIN = "wrong-password", "2580"
WRONG_PASSPHRASE = "amber-canyon"
# An utterance may span lines; Orca writes its voice settings after it.
SPOKEN = re.compile(r"^(\d\d:\d\d:\d\d\.\d+) - SPEECH OUTPUT: '(.*?)'\s?(?:\{|voice=)", re.S | re.M)
# The longest a step waits for what it must hear; a step that hears it sooner goes on at once.
PATIENCE = 20.0
# What a step that hears nothing new waits for late utterances before it is judged.
QUIET = 1.5


def spoken():
    """Every utterance in the log so far, with the time of day Orca logged it at."""
    with open(LOG, encoding="utf-8", errors="replace") as log:
        return [(m.group(1), " ".join(m.group(2).split())) for m in SPOKEN.finditer(log.read())]


def now():
    return time.strftime("%H:%M:%S.") + f"{time.time() % 1:.6f}"[2:]


def orca_running():
    try:
        with open(f"/proc/{ORCA_PID}/stat", encoding="ascii") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except OSError:
        return False


def report():
    """Prints what Orca said at each step; returns what of it holds a typed secret."""
    time.sleep(QUIET)
    all_said = spoken()
    held = []
    for i, (title, start, _, _, pending) in enumerate(steps):
        end = steps[i + 1][1] if i + 1 < len(steps) else "99"
        print(f"== {title}")
        pin_step = "PIN" in title or "pad key" in title or "lock" in title
        for stamp, text in all_said:
            if not start <= stamp < end:
                continue
            print(f"   {text}")
            # A typed secret anywhere; while PIN digits are typed, any digit said alone or a run of them
            # (an account number typed in the open may be echoed).
            if WRONG_PASSWORD in text or WRONG_PASSPHRASE in text or PIN in text \
                    or (pin_step and (re.fullmatch(r"\s*\d\s*", text) or re.search(r"\d{2,}", text))):
                # A known leak a pending step shows is named, not judged.
                held.append(f"{text} (pending: {title})" if pending else text)
    return held


def give_up(why):
    if not orca_running():
        with open(os.path.join(WORK, "orca.out"), encoding="utf-8", errors="replace") as out:
            why += "\n" + out.read().strip()
    if steps:
        report()
    print(f"hear_orca: FAILED: {why}", flush=True)
    sys.exit(1)


client = None


# A control document left here reaches the stand-in core at its next call (a poll comes every second
# while connected): the tunnel ends on its own, as when the network goes.
CORE_CONTROL = os.path.join(WORK, "standin-control.json")


def steer_core(document):
    """Leaves the stand-in core a control document, whole: written beside, then renamed into place."""
    with open(CORE_CONTROL + ".new", "w", encoding="utf-8") as out:
        out.write(document)
    os.replace(CORE_CONTROL + ".new", CORE_CONTROL)


def start_client(control=None):
    """The client, as a user starts it; `control` scripts the stand-in core's replies."""
    global client
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
               NAVETH_STANDIN_CONTROL_FILE=CORE_CONTROL)
    env.pop("NAVETH_STANDIN_CONTROL", None)
    if control:
        env["NAVETH_STANDIN_CONTROL"] = control
    with open(os.path.join(WORK, "client.log"), "a", encoding="utf-8") as out:
        client = subprocess.Popen([os.path.join(CLIENT_DIR, "naveth")], cwd=CLIENT_DIR, env=env, stdout=out, stderr=subprocess.STDOUT)


def stop_client():
    client.terminate()
    client.wait(timeout=30)


def app():
    deadline = time.time() + 60
    while time.time() < deadline:
        for a in pyatspi.Registry.getDesktop(0):
            try:
                if a is not None and (a.name or "").lower().startswith("naveth") and a.get_process_id() == client.pid:
                    return a
            except Exception:
                continue
        time.sleep(0.2)
    give_up("the client did not come up on the accessibility bus")


def give_keyboard():
    # No window manager runs on the X server: give the window the keyboard as one would.
    subprocess.run(["xdotool", "search", "--sync", "--pid", str(client.pid), "--name", "^Naveth",
                    "windowfocus", "--sync"], check=True, stdout=subprocess.DEVNULL)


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


def describe(node):
    try:
        return "none" if node is None else f"{node.getRoleName()}: {node.name!r}"
    except Exception:
        return "gone"


def key(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "120", text], check=True)


def wait_heard(pattern, since, most=PATIENCE):
    """Waits until Orca has said something matching `pattern` at or after `since`."""
    deadline = time.time() + most
    while time.time() < deadline:
        if any(stamp >= since and re.search(pattern, text) for stamp, text in spoken()):
            return True
        time.sleep(0.1)
    return False


def hear(pattern):
    """Inside a step's actions: goes on once Orca says it (a page title, say), not after a guess."""
    if not wait_heard(pattern, STEP_START[0]):
        give_up(f"{STEP_TITLE[0]}: never heard {pattern!r} before the next key")


def tab_to(name, role=None, most=40):
    """Presses Tab until the focus is on a node with this name (any name for None) and role."""
    seen = []
    for _ in range(most):
        node = focused(APP)
        if node is not None and (name is None or (node.name or "") == name) \
                and (role is None or node.getRole() == role):
            return
        seen.append(describe(node))
        key("Tab")
        # The next Tab once the focus has moved (or after a while, where it stays).
        deadline = time.time() + 3
        while time.time() < deadline and describe(focused(APP)) == seen[-1]:
            time.sleep(0.05)
    give_up(f"Tab never reached {name!r}; the focus was on: " + ", ".join(seen))


steps = []  # (title, start, hear, never, pending)
failures = []
STEP_START, STEP_TITLE = [""], [""]


def step(title, actions, hear=(), never=(), pending=None, ordered=False, once=()):
    """Runs the actions, then waits until every pattern in `hear` was said during the step (`ordered`:
    each after the one before); no pattern in `never` may be, and none in `once` more than once.
    `pending` names a change not made yet: the step is shown, not judged."""
    if not orca_running():
        give_up(f"Orca is not running (at step {title!r})")
    start = now()
    STEP_START[0], STEP_TITLE[0] = start, title
    steps.append((title, start, hear, never, pending))
    actions()
    missing, since = [], start
    for p in hear:
        if not wait_heard(p, since):
            missing.append(p)
        elif ordered:
            since = next(stamp for stamp, text in spoken() if stamp >= since and re.search(p, text))
    time.sleep(QUIET)  # what comes just after what was waited for belongs to this step too
    said = [text for stamp, text in spoken() if stamp >= start]
    wrong = [text for text in said for p in never if re.search(p, text)]
    wrong += [f"{p!r} {n} times" for p in once for n in [sum(1 for text in said if re.search(p, text))] if n > 1]
    if missing or wrong:
        what = (f"did not hear {missing}" if missing else "") + (f" heard {wrong}" if wrong else "")
        if pending:
            print(f"hear_orca: {title}: {what} (pending: {pending})", flush=True)
        else:
            failures.append(f"{title}: {what}")


if not orca_running():
    give_up("Orca is not running (see its output above)")
start_client(control='{"exports": {"NavethStartDesktopVPN": {"reply": "no_network_permission", "times": 1},'
                     ' "NavethStartTunnel": {"reply": "no_network_permission", "times": 1}}}')
APP = app()
give_keyboard()

step("start: the sign-in screen", lambda: None, hear=[r"Naveth"])
step("passphrase sign-in, a wrong passphrase",
     lambda: (tab_to("Passphrase"), key("Return"), tab_to(None, pyatspi.ROLE_TEXT), type_text("QX4D-7MTA"),
              tab_to(None, pyatspi.ROLE_PASSWORD_TEXT), type_text(WRONG_PASSPHRASE), key("Return")),
     hear=[r"Invalid number or passphrase"])
step("back: no error for an attempt not made", lambda: key("Escape"),
     hear=[r"Passphrase"], never=[r"Wrong email or password", r"Invalid number or passphrase"])
step("wrong password", lambda: (tab_to("Email"), type_text("demo@naveth.test"),
                                tab_to("", pyatspi.ROLE_PASSWORD_TEXT), type_text(WRONG_PASSWORD), key("Return")),
     hear=[r"Wrong email or password"])
step("the passphrase screen opens clean", lambda: (tab_to("Passphrase"), key("Return")),
     hear=[r"Sign in with passphrase"], never=[r"Wrong email or password", r"Invalid number or passphrase"])
step("back", lambda: key("Escape"), hear=[r"Passphrase"], never=[r"Wrong email or password"])
step("segment by arrow key: Sign up", lambda: (tab_to("Sign in", pyatspi.ROLE_PAGE_TAB_LIST), key("Right")),
     hear=[r"Sign up"])
step("passphrase sign-up: the one-time passphrase after Generate",
     lambda: (tab_to("Passphrase"), key("Return"), tab_to("Generate"), key("Return")),
     hear=[r"[A-Z2-7]{4}-[A-Z2-7]{4}"])
# The new account is signed in as the page is left: the rest of the journey is its own.
step("leave it", lambda: (key("Escape"), tab_to("Close"), key("Return")), hear=[r"Servers page tab"])
step("failed connect (the first one fails)", lambda: (tab_to("Power"), key("space")), hear=[r"Error"])
step("connect", lambda: key("space"), hear=[r"\bConnected"])
step("disconnect", lambda: key("space"), hear=[r"Not connected"])
step("destination: Routes", lambda: (tab_to("Routes"), key("Return")), hear=[r"Routes"])
step("connect, then Settings at once: the state is heard there",
     lambda: (tab_to("Servers"), key("Return"), tab_to("Power"), key("space"), tab_to("Settings"), key("Return")),
     hear=[r"Settings", r"\bConnected"], ordered=True,
     pending="the state announced at application level (issue 60 item 1)")
step("the tunnel drops while on Settings: heard there, once",
     lambda: steer_core('{"drop": "network unreachable"}'),
     hear=[r"\bError\b", r"ENDED: the tunnel ended in the core"], once=[r"\bError\b", r"ENDED: the tunnel ended in the core"])
step("destination and page title: Settings > Speed test",
     lambda: (tab_to("Settings"), key("Return"), tab_to("Speed test"), key("Return")), hear=[r"Speed test"])
step("segment by arrow key: History", lambda: (tab_to("Run", pyatspi.ROLE_PAGE_TAB_LIST), key("Right")),
     hear=[r"History"])
step("back", lambda: key("Escape"), hear=[r"Speed test"])
step("disconnected, Speed test: Tab reaches the Start that cannot run and hears why",
     lambda: (tab_to("Servers"), key("Return"), tab_to("Power"), key("space"), hear(r"Not connected"),
              tab_to("Settings"), key("Return"), tab_to("Speed test"), key("Return"), hear(r"Speed test"),
              tab_to("Start", pyatspi.ROLE_PUSH_BUTTON)),
     hear=[r"Start push button", r"Connect to a server to run a speed test"], ordered=True)
step("back", lambda: key("Escape"), hear=[r"Speed test"])
step("page title: Logs", lambda: (tab_to("Logs"), key("Return")), hear=[r"Logs"])
step("back", lambda: key("Escape"), hear=[r"Logs"])
step("page title: App lock, then Set a PIN from its switch",
     lambda: (tab_to("App lock"), key("Return"), hear(r"Security"),
              tab_to("App lock", pyatspi.ROLE_CHECK_BOX), key("space")), hear=[r"Set a PIN"])
step("type a PIN twice", lambda: (type_text(PIN), key("Return"), hear(r"Confirm PIN"), type_text(PIN), key("Return")),
     hear=[r"Confirm PIN"])
step("QR scanner: its title, what to do and that there is no camera",
     lambda: (key("Escape"), key("Escape"), tab_to("Servers"), key("Return"), tab_to("Scan QR Code"),
              key("Return")),
     hear=[r"Scan QR Code", r"Point camera at a Naveth QR code", r"No camera found"])
step("back", lambda: key("Escape"), hear=[r"Scan QR Code"])
step("Setup assistant: its step, its question and its summary",
     lambda: (tab_to("Setup Assistant"),
              key("Return"), hear(r"Step 1 of 5"), key("space"), tab_to("Next"), key("Return"),
              hear(r"Step 2 of 5"), tab_to("Skip"), key("Return"), key("Return"), key("Return"),
              key("Return")),
     hear=[r"Setup Assistant", r"Step 1 of 5", r"Where will you use this VPN", r"Step 2 of 5", r"All set",
           r"Where will you use this VPN\? — "])
step("Account > Manage subscription", lambda: (key("Escape"), tab_to("Account"), key("Return"),
                                              tab_to("Manage subscription"), key("Return")), hear=[r"Subscription"])
step("a promo code that works is heard, the focus stays on the card",
     lambda: (tab_to("Promo code"), type_text("WELCOME30"), tab_to("Apply"), key("space")),
     hear=[r"Promo applied — 30 day\(s\) added\."], never=[r"^Back"])
step("Lock now: the lock screen", lambda: (key("Escape"), tab_to("Lock now"), key("Return")),
     hear=[r"Naveth is locked\. Enter PIN"])


def type_slowly(digits, first=1):
    """A digit at a time, each once the reader has said the count."""
    for n, digit in enumerate(digits, first):
        since = now()
        type_text(digit)
        if not wait_heard(rf"{n} of 6|Wrong PIN", since, most=10):
            give_up(f"the count was not heard after digit {n}")


# Faster than the reader reads, and short of the four digits that start a check: each count once.
step("three digits typed fast: each count heard once",
     lambda: subprocess.run(["xdotool", "type", "--delay", "30", "111"], check=True),
     hear=[r"\b1 of 6", r"\b2 of 6", r"\b3 of 6"], once=[r"\b1 of 6", r"\b2 of 6", r"\b3 of 6"])
step("wrong PIN typed on: count, then Wrong PIN", lambda: type_slowly("111", first=4), hear=[r"Wrong PIN"])


def tab_around():
    """Tab round the lock screen twice, back to the masked field; the focus never rests on a pad key
    (a digit or Backspace)."""
    seen = []
    for _ in range(12):
        key("Tab")
        time.sleep(0.3)
        node = focused(APP)
        seen.append(describe(node))
        if node is not None and node.getRole() == pyatspi.ROLE_PUSH_BUTTON \
                and re.fullmatch(r"\d|Backspace", node.name or ""):
            failures.append(f"Tab around the lock screen: the focus rested on the pad key {describe(node)}")
        if len(seen) >= 4 and node is not None and node.getRole() == pyatspi.ROLE_PASSWORD_TEXT:
            return
    give_up("Tab never came back to the masked field; the focus was on: " + ", ".join(seen))


step("Tab around the lock screen then type 13: no digit heard",
     lambda: (tab_around(), type_text("13")), hear=[r"2 of 6"], never=[r"^\s*[13]\s*$"])
# Orca echoes a key typed on any button from its own focus, before the client can move the focus.
step("digits typed on Forgot PIN?",
     lambda: (tab_to("Forgot PIN?", pyatspi.ROLE_PUSH_BUTTON), type_text("13")),
     hear=[r"4 of 6|Wrong PIN"], never=[r"^\s*[13]\s*$"],
     pending="Orca echoes a key typed on any button; Forgot PIN? stays a Tab stop")
step("start behind the lock: what has the focus is heard",
     lambda: (stop_client(), start_client(), globals().__setitem__("APP", app()), give_keyboard()),
     hear=[r"Naveth is locked\. Enter PIN"])
step("right PIN typed", lambda: type_slowly(PIN), hear=[r"4 of 6"])
# The promo code made the account one that may choose a server.
step("a country's servers shown: the expand state is heard",
     lambda: (tab_to("Routes"), key("Return"), hear(r"Routes"), tab_to("Servers in Germany"), key("space")),
     hear=[r"Servers in Germany.*\b(checked|expanded|pressed)"])

said_secrets = report()
held = [text for text in said_secrets if "(pending: " not in text]
stop_client()
if held:
    failures.append(f"spoken texts hold a typed secret: {held}")
if not orca_running():
    failures.append("Orca stopped during the journey")
print("== nothing spoken holds a typed password, passphrase or PIN digit:", "yes" if not held else f"NO: {held}",
      f"(pending: {[t for t in said_secrets if t not in held]})" if len(said_secrets) > len(held) else "")
for failure in failures:
    print(f"hear_orca: FAILED: {failure}")
print(f"hear_orca: {len(steps) - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
