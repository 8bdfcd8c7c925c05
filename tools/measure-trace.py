#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""CPU per sample of vorn-trace against the bare counters sampler.

    tools/measure-trace.py [BUILD_DIR] [ROUNDS] [OTHER_TRACE]     (as root)

Builds one network namespace per size (lo plus ifb links with one IPv4
address each: 3, 100 and 1000 interfaces in all), named with this process's
id and removed at the end, and runs in it, in turn and ROUNDS times (default
5), BUILD_DIR/vorn-trace and BUILD_DIR/tools/vorn-bare-sampler with
--interval-ms 100, output to /dev/null, each for a short and a long number of
passes. The CPU (user + system, from wait4) of the long run less the short
one, over the difference in passes, is the CPU of one sample without the
start-up, the first passes and nsenter. Prints every round, then medians and
the ratio trace / bare per size (SIZES=3,100,1000 in the environment to
choose others). OTHER_TRACE, another build's vorn-trace,
runs in the same turns for comparison.
"""
import os
import statistics
import subprocess
import sys

build = sys.argv[1] if len(sys.argv) > 1 else "build"
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
sizes = [int(s) for s in os.environ.get("SIZES", "3,100,1000").split(",")]
run_id = os.getpid()  # fixed here: a forked child has another
short, long_ = 20, 120
programs = {
    "vorn-trace": os.path.join(build, "vorn-trace"),
    "bare": os.path.join(build, "tools", "vorn-bare-sampler"),
}
if len(sys.argv) > 3:
    programs["other"] = sys.argv[3]
if os.geteuid() != 0:
    sys.exit("needs root (network namespaces)")
for p in programs.values():
    if not os.access(p, os.X_OK):
        sys.exit(f"missing {p} (build it first)")


def ns_name(n):
    return f"vorn-measure-{run_id}-{n}"


def make_ns(n):
    name = ns_name(n)
    subprocess.run(["ip", "netns", "add", name], check=True)
    batch = "link set lo up\n" + "".join(
        f"link add b{i} type ifb\naddr add 10.{i // 250}.{i % 250}.1/32 dev b{i}\n"
        for i in range(1, n))
    subprocess.run(["ip", "-n", name, "-batch", "-"], input=batch.encode(), check=True)


def cpu_of(prog, n, passes):
    """User + system seconds of one run, from wait4."""
    pid = os.fork()
    if pid == 0:
        fd = os.open(os.devnull, os.O_WRONLY)
        os.dup2(fd, 1)
        os.execvp("nsenter", ["nsenter", f"--net=/var/run/netns/{ns_name(n)}", prog,
                              "--interval-ms", "100", "--passes", str(passes)])
    _, status, usage = os.wait4(pid, 0)
    if status != 0:
        sys.exit(f"{prog} failed in {ns_name(n)}: status {status}")
    return usage.ru_utime + usage.ru_stime


made = []
try:
    for n in sizes:
        make_ns(n)
        made.append(n)
    results = {(name, n): [] for name in programs for n in sizes}
    for r in range(rounds):
        for n in sizes:
            for name, prog in programs.items():
                per = (cpu_of(prog, n, long_) - cpu_of(prog, n, short)) / (long_ - short)
                results[(name, n)].append(per)
            print(f"round {r + 1}, {n} interfaces: " + ", ".join(
                f"{name} {results[(name, n)][-1] * 1e6:.0f} us" for name in programs), flush=True)
    print("\nmedian CPU per sample (user + system), ratio vorn-trace / bare:")
    for n in sizes:
        t = statistics.median(results[("vorn-trace", n)])
        b = statistics.median(results[("bare", n)])
        line = (f"{n:5d} interfaces: vorn-trace {t * 1e6:7.0f} us, bare {b * 1e6:7.0f} us, "
                f"ratio {t / b:.2f}")
        if "other" in programs:
            o = statistics.median(results[("other", n)])
            line += f"; other {o * 1e6:7.0f} us, ratio {o / b:.2f}"
        print(line)
finally:
    for n in made:
        subprocess.run(["ip", "netns", "del", ns_name(n)])
