#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints the accessible tree of the program with the given process id as
# one JSON document, read through the AT-SPI registry of the session bus in
# DBUS_SESSION_BUS_ADDRESS: each object's path of child indexes, role,
# name, description, states, value (with minimum and maximum) and
# relations (type and the target's name and role). Waits up to the given
# seconds for the program to be registered; exits 3 when it never was.
#
#   atspi_tree.py PID [SECONDS]

import json
import sys
import time

import pyatspi


def node(acc, path):
    entry = {
        "path": path,
        "role": acc.getRoleName(),
        "name": acc.name or "",
        "description": acc.description or "",
        "states": sorted(pyatspi.stateToString(s) for s in acc.getState().getStates()),
        "relations": [],
    }
    try:
        v = acc.queryValue()
        entry["value"] = [v.currentValue, v.minimumValue, v.maximumValue]
    except NotImplementedError:
        pass
    for rel in acc.getRelationSet():
        for i in range(rel.getNTargets()):
            t = rel.getTarget(i)
            entry["relations"].append(
                [pyatspi.relationToString(rel.getRelationType()), t.name or "", t.getRoleName()])
    return entry


def walk(acc, path, out):
    out.append(node(acc, path))
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            walk(child, path + [i], out)


def find(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def main():
    pid = int(sys.argv[1])
    deadline = time.monotonic() + (float(sys.argv[2]) if len(sys.argv) > 2 else 20)
    while True:
        app = find(pid)
        if app is not None and app.childCount > 0:
            break
        if time.monotonic() > deadline:
            print("no accessible application of pid %d" % pid, file=sys.stderr)
            return 3
        time.sleep(0.2)
    out = []
    walk(app, [], out)
    json.dump(out, sys.stdout, indent=1)
    return 0


sys.exit(main())
