#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# What the usage window of the given process id shows a screen reader, as
# one JSON document read through the AT-SPI registry of the session bus in
# DBUS_SESSION_BUS_ADDRESS: every object's role, name, description and
# extents on the screen (x, y, width, height), and for each table (the
# totals) its column headers and the texts of its cells, row by row, with
# each cell's extents. Waits up to SECONDS for the program to be registered;
# exits 3 when it never was.
#
#   usage_atspi.py PID [SECONDS]

import json
import sys
import time

import pyatspi


def extents(acc):
    try:
        e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return [e.x, e.y, e.width, e.height]
    except NotImplementedError:
        return None


def table(acc):
    try:
        t = acc.queryTable()
    except NotImplementedError:
        return None
    headers = []
    for c in range(t.nColumns):
        h = t.getColumnHeader(c)
        headers.append(h.name if h is not None else "")
    rows = []
    for r in range(t.nRows):
        row = []
        for c in range(t.nColumns):
            cell = t.getAccessibleAt(r, c)
            row.append({"name": cell.name if cell is not None else "",
                        "extents": extents(cell) if cell is not None else None})
        rows.append(row)
    return {"headers": headers, "rows": rows}


def walk(acc, out):
    entry = {"role": acc.getRoleName(), "name": acc.name or "",
             "description": acc.description or "", "extents": extents(acc)}
    t = table(acc)
    if t is not None:
        entry["table"] = t
    out.append(entry)
    if t is not None:
        return  # the cells are in the table
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            walk(child, out)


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
    walk(app, out)
    print(json.dumps(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
