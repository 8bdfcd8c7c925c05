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
#
# With --events, listens instead to the program's name and value changes
# as a screen reader hears them: prints "ready" once the first one arrives
# (the program then knows of the listener), then one JSON line per change
# (kind, role, name, description, value) until every KEY has been heard,
# and exits 0; exits 4 when SECONDS pass first. A KEY is
# "name:DESCRIPTION=NAME" (an object with that description is renamed
# NAME, spaces aside) or "value:NAME=VALUE" (the object NAME takes VALUE).
#
#   atspi_tree.py --events PID SECONDS KEY...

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


def parse_key(key):
    kind, rest = key.split(":", 1)
    subject, wanted = rest.rsplit("=", 1)
    return kind, subject, wanted


def listen(pid, seconds, keys):
    from gi.repository import GLib

    pending = [parse_key(k) for k in keys]
    state = {"ready": False, "code": 4}

    def heard(event):
        src = event.source
        try:
            if src is None or src.get_process_id() != pid:
                return
            kind = "name" if event.type.endswith("accessible-name") else "value"
            entry = {"kind": kind, "role": src.getRoleName(), "name": src.name or "",
                     "description": src.description or ""}
            if kind == "value":
                entry["value"] = src.queryValue().currentValue
        except Exception:
            return
        if not state["ready"]:
            state["ready"] = True
            print("ready", flush=True)
        print(json.dumps(entry), flush=True)
        for p in list(pending):
            k, subject, wanted = p
            if k != kind:
                continue
            if kind == "name" and entry["description"] == subject and \
                    entry["name"].strip() == wanted.strip():
                pending.remove(p)
            elif kind == "value" and entry["name"] == subject and \
                    float(entry["value"]) == float(wanted):
                pending.remove(p)
        if not pending:
            state["code"] = 0
            pyatspi.Registry.stop()

    def expire():
        pyatspi.Registry.stop()
        return False

    pyatspi.Registry.registerEventListener(
        heard, "object:property-change:accessible-name", "object:property-change:accessible-value")
    GLib.timeout_add(int(seconds * 1000), expire)
    pyatspi.Registry.start()
    if state["code"]:
        print("not heard: %s" % pending, file=sys.stderr)
    return state["code"]


def main():
    if sys.argv[1] == "--events":
        return listen(int(sys.argv[2]), float(sys.argv[3]), sys.argv[4:])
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
