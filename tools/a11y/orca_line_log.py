#!/usr/bin/python3
"""Orca as installed, its debug log written line by line: hear_orca.sh's steps wait for what Orca
said, which Python would otherwise keep in a buffer for a while. hear_orca.sh runs a copy named orca,
the name Orca looks for other screen readers by."""
import sys

from orca import debug

_println = debug.println


def _println_flushed(*args, **kwargs):
    _println(*args, **kwargs)
    if debug.debugFile:
        debug.debugFile.flush()


debug.println = _println_flushed
sys.argv[0] = "/usr/bin/orca"
with open("/usr/bin/orca", encoding="utf-8") as source:
    exec(compile(source.read(), "/usr/bin/orca", "exec"), {"__name__": "__main__", "__file__": "/usr/bin/orca"})
