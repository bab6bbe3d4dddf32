#!/usr/bin/python3
"""Prints the accessibility tree an AT-SPI screen reader (Orca) reads from the running client, and
lists every focusable node without a name. Exit status 1 when there is one.

Needs python3-pyatspi and a session whose accessibility bus the client uses: see read_atspi.sh."""
import sys
import time

import pyatspi

APP = sys.argv[1] if len(sys.argv) > 1 else "naveth"


def find_app(timeout=30.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and (app.name or "").lower().startswith(APP):
                return app
        time.sleep(0.5)
    return None


def walk(node, depth, unnamed):
    try:
        states = node.getState()
        role = node.getRoleName()
        name = node.name or ""
    except Exception:  # the node went away while we read it
        return
    if not states.contains(pyatspi.STATE_SHOWING) and depth > 1:
        return
    focusable = states.contains(pyatspi.STATE_FOCUSABLE)
    mark = " [focusable]" if focusable else ""
    print(f"{'  ' * depth}{role}: {name!r}{mark}")
    # A scroll bar has no label on screen; Tab never stops on it (the list's keys scroll).
    # Qt 6.4 reads a hidden password edit's name as empty, whatever the QML gives it.
    if focusable and not name.strip() and node.getRole() not in (pyatspi.ROLE_SCROLL_BAR, pyatspi.ROLE_PASSWORD_TEXT):
        unnamed.append(f"{role} at depth {depth}")
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1, unnamed)


def main():
    app = find_app()
    if app is None:
        print(f"no application named {APP!r} on the accessibility bus", file=sys.stderr)
        return 2
    unnamed = []
    walk(app, 0, unnamed)
    print()
    if unnamed:
        print("focusable without a name:")
        for line in unnamed:
            print("  " + line)
        return 1
    print("every focusable node has a name")
    return 0


if __name__ == "__main__":
    sys.exit(main())
