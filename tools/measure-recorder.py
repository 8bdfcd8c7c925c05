#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""CPU per second of vorn-recorder against the bare counters sampler.

    tools/measure-recorder.py [BUILD_DIR] [ROUNDS] [OTHER_RECORDER...]   (as root)

Builds one network namespace per size (lo plus ifb links, 3 and 1000
interfaces in all; SIZES=3,1000 in the environment to choose others), named
with this process's id and removed at the end. In each, per round, it runs
BUILD_DIR/vorn-recorder (a database in a temporary folder, stopped with
SIGTERM) and BUILD_DIR/tools/vorn-bare-sampler --interval-ms 1000 (output
to /dev/null) side by side, each once for 10 s and once for 70 s. The CPU
(user + system, from wait4) of the long run less the short one, over the
60 s between, is the CPU per second without the start-up; the recorder's
includes one minute's write. Prints every round, then medians and the ratio.
Any OTHER_RECORDER (another build's vorn-recorder, say the one before a
change) runs beside them in the same rounds, each with its own database.

With STEADY=1 in the environment each round is instead one run of 75 s per
size: the CPU each process spent between its 15th and 75th second, from
the scheduler's own count (/proc/PID/schedstat, nanoseconds), so neither
the start-up nor the tick-based rusage enters; the recorder's minute holds
one write.
"""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
others = sys.argv[3:]
sizes = [int(s) for s in os.environ.get("SIZES", "3,1000").split(",")]
run_id = os.getpid()
short, long_ = 10, 70
recorder = os.path.join(build, "vorn-recorder")
bare = os.path.join(build, "tools", "vorn-bare-sampler")
if os.geteuid() != 0:
    sys.exit("needs root (network namespaces)")
for p in [recorder, bare] + others:
    if not os.access(p, os.X_OK):
        sys.exit(f"missing {p} (build it first)")


def ns_name(n):
    return f"vorn-measure-rec-{run_id}-{n}"


def make_ns(n):
    name = ns_name(n)
    subprocess.run(["ip", "netns", "add", name], check=True)
    batch = "link set lo up\n" + "".join(
        f"link add b{i} type ifb\naddr add 10.{i // 250}.{i % 250}.1/32 dev b{i}\n"
        for i in range(1, n))
    subprocess.run(["ip", "-n", name, "-batch", "-"], input=batch.encode(), check=True)


def start(n, argv):
    pid = os.fork()
    if pid == 0:
        fd = os.open(os.devnull, os.O_WRONLY)
        os.dup2(fd, 1)
        os.execvp("nsenter", ["nsenter", f"--net=/var/run/netns/{ns_name(n)}"] + argv)
    return pid


def side_by_side(n, seconds, folder):
    """CPU seconds of each recorder and of the bare sampler over one run."""
    recs = []
    for k, path in enumerate([recorder] + others):
        db = os.path.join(folder, f"{n}-{seconds}-{k}", "usage.sqlite3")
        recs.append(start(n, [path, f"--db={db}"]))
    smp = start(n, [bare, "--interval-ms", "1000", "--passes", str(seconds)])
    _, status, bare_usage = os.wait4(smp, 0)
    if status != 0:
        sys.exit(f"bare sampler failed: {status}")
    cpu = lambda u: u.ru_utime + u.ru_stime
    used = []
    for rec in recs:
        os.kill(rec, signal.SIGTERM)
        _, status, rec_usage = os.wait4(rec, 0)
        if status != 0:
            sys.exit(f"vorn-recorder failed: {status}")
        used.append(cpu(rec_usage))
    return used, cpu(bare_usage)


def on_cpu_ns(pid):
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0])


def steady(n, folder):
    """CPU seconds per second of each recorder and of the bare sampler,
    between the 15th and the 75th second of one run."""
    pids = []
    for k, path in enumerate([recorder] + others):
        db = os.path.join(folder, f"{n}-steady-{k}", "usage.sqlite3")
        pids.append(start(n, [path, f"--db={db}"]))
    pids.append(start(n, [bare, "--interval-ms", "1000", "--passes", "80"]))
    time.sleep(15)
    first = [on_cpu_ns(p) for p in pids]
    time.sleep(60)
    last = [on_cpu_ns(p) for p in pids]
    for p in pids[:-1]:
        os.kill(p, signal.SIGTERM)
    for p in pids:
        _, status, _ = os.wait4(p, 0)
        if status != 0:
            sys.exit(f"{p} failed: {status}")
    used = [(b - a) / 60e9 for a, b in zip(first, last)]
    return used[:-1], used[-1]


made = []
folder = tempfile.mkdtemp(prefix="vorn-measure-rec-")
try:
    for n in sizes:
        make_ns(n)
        made.append(n)
    names = [recorder] + others
    results = {(w, n): [] for w in names + ["bare"] for n in sizes}
    for r in range(rounds):
        for n in sizes:
            if os.environ.get("STEADY") == "1":
                used, b = steady(n, folder)
                for name, u in zip(names, used):
                    results[(name, n)].append(u)
                results[("bare", n)].append(b)
            else:
                rl, bl = side_by_side(n, long_, folder)
                rs, bs = side_by_side(n, short, folder)
                for name, a, b in zip(names, rl, rs):
                    results[(name, n)].append((a - b) / (long_ - short))
                results[("bare", n)].append((bl - bs) / (long_ - short))
            print(f"round {r + 1}, {n} interfaces: " + ", ".join(
                f"{w} {results[(w, n)][-1] * 1e6:.0f} us/s" for w in names + ["bare"]), flush=True)
            shutil.rmtree(folder)
            os.mkdir(folder)
    print("\nmedian CPU per second (user + system), ratio recorder / bare:")
    for n in sizes:
        b = statistics.median(results[("bare", n)])
        for name in names:
            t = statistics.median(results[(name, n)])
            print(f"{n:5d} interfaces: {name} {t * 1e6:7.0f} us/s, bare {b * 1e6:7.0f} us/s, "
                  f"ratio {t / b:.2f}")
finally:
    for n in made:
        subprocess.run(["ip", "netns", "del", ns_name(n)])
    shutil.rmtree(folder, ignore_errors=True)
