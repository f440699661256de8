#!/usr/bin/python3
"""Prints every text a screen reader is sent by one program over the AT-SPI bus, one event
a line: "<event type>\t<role>\t<name>\t<text>", and each object that takes the focus (with no
text). Prints "ready" once it listens and ends after the given number of seconds, or when its
standard input closes.

Usage: accessible_events.py PROGRAM-NAME SECONDS"""
import sys

import pyatspi
from gi.repository import GLib


def main():
    wanted = sys.argv[1]
    seconds = int(sys.argv[2])

    def heard(event):
        if event.type.startswith("object:state-changed:focused") and event.detail1 != 1:
            return
        try:
            source = event.source
            if source.getApplication().name != wanted:
                return
            role, name = source.getRoleName(), source.name or ""
        except Exception:  # a node that went away while it was read
            return
        text = event.any_data if isinstance(event.any_data, str) else ""
        print("%s\t%s\t%s\t%s" % (event.type, role, name, text.replace("\n", "\\n")), flush=True)

    def stop(*_):
        pyatspi.Registry.stop()
        return False

    # A slow program (a sanitizer's build) may take seconds to say what sent an event; the
    # library's own bound would drop the event.
    pyatspi.setTimeout(30000, 60000)
    pyatspi.Registry.registerEventListener(heard, "object:text-changed",
                                           "object:state-changed:focused")
    GLib.timeout_add_seconds(seconds, stop)
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_HUP | GLib.IO_IN, stop)
    print("ready", flush=True)
    pyatspi.Registry.start()
    return 0


if __name__ == "__main__":
    sys.exit(main())
