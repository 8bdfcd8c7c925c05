#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes a usage database of made-up traffic for measurements and screenshots:
14 days of minutes and a year of hours and days for three interfaces (eth0,
wlan0, docker0), with the gaps of a machine that is off at night now and then.
Every tier is the sum of the finer one, as the recorder keeps them, in the
layout of schema version 3 (docs/usage-schema.md): minutes packed a half
hour to a row.

    tools/make-usage-db.py PATH [--now UNIX_SECONDS] [--days-of-minutes 14] [--days 365]
"""
import argparse
import math
import os
import random
import sqlite3
import time

SCHEMA = """
CREATE TABLE meta(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) WITHOUT ROWID;
CREATE TABLE interface(id INTEGER PRIMARY KEY, name TEXT NOT NULL, mac TEXT NOT NULL,
  kind TEXT NOT NULL, first_utc INTEGER NOT NULL);
CREATE TABLE counter(interface_id INTEGER PRIMARY KEY REFERENCES interface(id),
  ifindex INTEGER NOT NULL, rx_bytes INTEGER NOT NULL, tx_bytes INTEGER NOT NULL,
  read_utc INTEGER NOT NULL);
CREATE TABLE minute(interface_id INTEGER NOT NULL REFERENCES interface(id),
  start_utc INTEGER NOT NULL, minutes BLOB NOT NULL,
  PRIMARY KEY(interface_id, start_utc)) WITHOUT ROWID;
CREATE UNIQUE INDEX interface_identity ON interface(mac, name);
"""
TIER = """CREATE TABLE {0}(interface_id INTEGER NOT NULL REFERENCES interface(id),
  start_utc INTEGER NOT NULL, seconds INTEGER NOT NULL, rx_bytes INTEGER NOT NULL,
  tx_bytes INTEGER NOT NULL, rx_peak_kbps INTEGER NOT NULL, tx_peak_kbps INTEGER NOT NULL,
  gap_rx_bytes INTEGER NOT NULL DEFAULT 0, gap_tx_bytes INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(interface_id, start_utc)) WITHOUT ROWID;"""

IFACES = [  # id, name, mac, kind, mean bytes a second in, out
    (1, "eth0", "52:54:00:12:34:56", "physical", 180_000, 25_000),
    (2, "wlan0", "a4:c3:f0:01:02:03", "wireless", 40_000, 8_000),
    (3, "docker0", "02:42:ac:11:00:01", "virtual", 5_000, 5_000),
]


PACK_SECONDS = 30 * 60  # the minutes of a UTC half hour share a row


def varint(v):
    out = bytearray()
    while v >= 0x80:
        out.append((v & 0x7F) | 0x80)
        v >>= 7
    out.append(v)
    return bytes(out)


def packed_entry(pack, start, secs, rx, tx, prx, ptx, grx=0, gtx=0):
    # The flags byte (minute of the half hour, 0x20: seconds follow, 0x40:
    # gap bytes follow), then the varints.
    flags = (start - pack) // 60 | (0x20 if secs != 60 else 0) | (0x40 if grx or gtx else 0)
    out = bytes([flags]) + (varint(secs) if secs != 60 else b"")
    out += varint(rx) + varint(tx) + varint(prx) + varint(ptx)
    if grx or gtx:
        out += varint(grx) + varint(gtx)
    return out


def local_hour(t):
    lt = time.localtime(t)
    return t - lt.tm_min * 60 - lt.tm_sec


def local_day(t):
    lt = time.localtime(t)
    return int(time.mktime((lt.tm_year, lt.tm_mon, lt.tm_mday, 0, 0, 0, 0, 0, -1)))


def rate(mean, t, rnd):
    # A day's shape: quiet at night, busy in the evening, with bursts.
    hour = time.localtime(t).tm_hour + time.localtime(t).tm_min / 60
    shape = 0.15 + 0.85 * max(0.0, math.sin((hour - 7) / 24 * 2 * math.pi)) ** 2
    burst = 6 if rnd.random() < 0.02 else 1
    return mean * shape * burst * rnd.uniform(0.5, 1.5)


def off(t):
    # The machine is off on some nights: 01:00-06:00 of every third day.
    lt = time.localtime(t)
    return lt.tm_yday % 3 == 0 and 1 <= lt.tm_hour < 6


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("path")
    ap.add_argument("--now", type=int, default=int(time.time()))
    ap.add_argument("--days-of-minutes", type=int, default=14)
    ap.add_argument("--days", type=int, default=365)
    a = ap.parse_args()
    if os.path.exists(a.path):
        os.remove(a.path)
    db = sqlite3.connect(a.path)
    db.executescript(SCHEMA + TIER.format("hour") + TIER.format("day"))
    db.execute("PRAGMA user_version = 3")
    rnd = random.Random(20)
    now = a.now - a.now % 60
    start = now - a.days * 86400
    minute_from = now - a.days_of_minutes * 86400
    minutes, packs, hours, days = 0, {}, {}, {}

    def add(table, key, secs, rx, tx, prx, ptx):
        row = table.setdefault(key, [0, 0, 0, 0, 0])
        row[0] += secs
        row[1] += rx
        row[2] += tx
        row[3] = max(row[3], prx)
        row[4] = max(row[4], ptx)

    for iid, name, mac, kind, mrx, mtx in IFACES:
        db.execute("INSERT INTO interface VALUES(?,?,?,?,?)", (iid, name, mac, kind, start))
        # Hours before the minutes, minutes after.
        t = start - start % 3600
        while t < minute_from:
            if not off(t):
                rx = int(rate(mrx, t, rnd) * 3600)
                tx = int(rate(mtx, t, rnd) * 3600)
                prx, ptx = rx * 8 // 1000 // 3600 * 3, tx * 8 // 1000 // 3600 * 3
                add(hours, (iid, local_hour(t)), 3600, rx, tx, prx, ptx)
                add(days, (iid, local_day(t)), 3600, rx, tx, prx, ptx)
            t += 3600
        t = minute_from
        while t < now:
            if not off(t):
                rx = int(rate(mrx, t, rnd) * 60)
                tx = int(rate(mtx, t, rnd) * 60)
                prx, ptx = rx * 8 // 1000 // 60 * 2, tx * 8 // 1000 // 60 * 2
                pack = t - t % PACK_SECONDS
                packs[(iid, pack)] = packs.get((iid, pack), b"") + packed_entry(
                    pack, t, 60, rx, tx, prx, ptx)
                minutes += 1
                add(hours, (iid, local_hour(t)), 60, rx, tx, prx, ptx)
                add(days, (iid, local_day(t)), 60, rx, tx, prx, ptx)
            t += 60
    db.executemany("INSERT INTO minute(interface_id,start_utc,minutes) VALUES(?,?,?)",
                   [(k[0], k[1], v) for k, v in sorted(packs.items())])
    for table, rows in (("hour", hours), ("day", days)):
        db.executemany(f"INSERT INTO {table}(interface_id,start_utc,seconds,rx_bytes,tx_bytes,"
                       "rx_peak_kbps,tx_peak_kbps) VALUES(?,?,?,?,?,?,?)",
                       [(k[0], k[1], *v) for k, v in sorted(rows.items())])
    db.execute("INSERT INTO meta VALUES('created_utc', ?)", (str(start),))
    db.commit()
    db.execute("PRAGMA journal_mode=WAL")
    db.close()
    print(f"{a.path}: {minutes} minutes in {len(packs)} rows, {len(hours)} hours, {len(days)} days")


if __name__ == "__main__":
    main()
