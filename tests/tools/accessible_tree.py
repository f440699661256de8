#!/usr/bin/python3
"""Prints the accessible tree of one running program as a screen reader sees it over the
AT-SPI bus: one line per node, "<role>: <name>", with " [<description>]" when it has one,
indented by depth.

Usage: accessible_tree.py PROGRAM-NAME
Exits 1 when no program of that name is on the bus."""
import sys

import pyatspi


def walk(node, depth, lines):
    if node is None or depth > 40:
        return
    try:
        line = "%s%s: %s" % ("  " * depth, node.getRoleName(), node.name or "")
        if node.description:
            line += " [%s]" % node.description
        lines.append(line)
        count = node.childCount
    except Exception:  # a node that went away while it was read
        return
    for index in range(count):
        try:
            child = node.getChildAtIndex(index)
        except Exception:
            continue
        walk(child, depth + 1, lines)


def main():
    wanted = sys.argv[1]
    desktop = pyatspi.Registry.getDesktop(0)
    lines = []
    for index in range(desktop.childCount):
        program = desktop.getChildAtIndex(index)
        if program is not None and program.name == wanted:
            walk(program, 0, lines)
    print("\n".join(lines))
    return 0 if lines else 1


if __name__ == "__main__":
    sys.exit(main())
