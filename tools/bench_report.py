#!/usr/bin/env python3
"""The log report against its floor on fleets made by make_fleet.py: wall time and peak memory
of the report with every output on, and beside them, in the same run with the runs
alternating, `cat` of the same files into /dev/null; the HTML page's size and the time
headless Chromium takes to draw it, against a blank page. Then the report with a state kept
between runs, on a fleet and on one kiosk's folder of the largest size: its first run, a run
with nothing new (floor: `find` of the log files) and a run after 100 new sessions (floor:
that `find` and `cat` of the new files), with the state's size; one kiosk's folder fed in name
order, as a copier fills a central share; and a plain read of the fleet beside ripgrep counting
the session starts in the same files. Prints Markdown tables.

    bench_report.py REPORT_PROGRAM FLEETS_DIR SESSIONS... [--runs 3]
"""
import argparse
import json
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TOOLS = os.path.dirname(os.path.abspath(__file__))
SEED = 1


def measure(command, cpu=False, written=False, **kwargs):
    """(seconds, peak resident MB) of one run of the command and what it starts; with cpu,
    its user and system seconds too; with written, the bytes it wrote to the disk (its blocks
    out: the state and its journal, for a run that writes nothing else)."""
    started = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               **kwargs)
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.monotonic() - started
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(command)}")
    if cpu:
        return seconds, usage.ru_maxrss / 1024, usage.ru_utime, usage.ru_stime
    if written:
        return seconds, usage.ru_maxrss / 1024, usage.ru_oublock * 512
    return seconds, usage.ru_maxrss / 1024


def state_bytes_written(command, state):
    """Bytes one run of the command writes into the state and its journal: its write calls, as
    strace sees them (the runs timed beside their floors are not traced)."""
    trace = state + ".trace"
    subprocess.run(["strace", "-f", "-qq", "-y", "-e", "trace=write,pwrite64,writev,pwritev",
                    "-o", trace] + command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=True)
    written = 0
    with open(trace) as f:
        for line in f:
            found = re.search(r"^\S*\s*\w+\(\d+<([^>]*)>.*\)\s+=\s+(\d+)$", line)
            if found and os.path.basename(found.group(1)).startswith(os.path.basename(state)):
                written += int(found.group(2))
    os.remove(trace)
    return written


def fleet(fleets, sessions, kiosks=0):
    folder = os.path.join(fleets, str(sessions) + (f"-in-{kiosks}-kiosk" if kiosks else ""))
    marker = os.path.join(folder, ".made-5600")  # sessions of 5 to 6 KB, as a kiosk's are
    if not os.path.exists(marker):
        shutil.rmtree(folder, ignore_errors=True)
        subprocess.run([sys.executable, os.path.join(TOOLS, "make_fleet.py"), folder,
                        str(sessions), "--seed", str(SEED), "--kiosks", str(kiosks)], check=True)
        open(marker, "w").close()
    size = 0
    for root, _, names in os.walk(folder):
        size += sum(os.path.getsize(os.path.join(root, n)) for n in names if n.endswith(".log"))
    return folder, size


def chromium_draw(page, runs):
    """Median seconds of headless Chromium's screenshot of the page, or None."""
    chromium = shutil.which("chromium")
    if chromium is None:
        return None
    times = []
    for _ in range(runs):
        profile = tempfile.mkdtemp()
        shot = os.path.join(profile, "shot.png")
        command = [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                   "--no-first-run", "--disable-background-networking",
                   "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}",
                   "--window-size=1400,2000", f"--screenshot={shot}", "file://" + page]
        times.append(measure(command)[0])
        shutil.rmtree(profile)
    return statistics.median(times)


def new_sessions(folder, count):
    """count new sessions, each in a kiosk folder of its own where there are enough, all after
    every session the fleet holds. Returns their paths."""
    sys.path.insert(0, TOOLS)
    import make_fleet
    lines = make_fleet.template(make_fleet.GOOD[0])
    kiosks = sorted(root for root, _, names in os.walk(folder) if any(n.endswith(".log") for n in names))
    paths = []
    for n in range(count):
        start = make_fleet.datetime.datetime(2030, 1, 1) + make_fleet.datetime.timedelta(minutes=n)
        path = os.path.join(kiosks[n % len(kiosks)], start.strftime(
            "VistalyneSessionHandler.exe %d-%m-%Y %H-%M-%S-0000.log"))
        with open(path, "wb") as f:
            f.write(make_fleet.session_bytes(lines, start))
        paths.append(path)
    return paths


def opened(report, state, folder):
    """The log files a run with the state opened, as it says."""
    done = subprocess.run([report, "--state", state, folder], capture_output=True, check=True)
    return int(done.stdout.split(b"Log files opened:")[1].split()[0])


def with_state(report, fleets, sessions, kiosks, runs):
    """Rows of the report kept by a state, each beside its floor, runs alternating: a first
    run, a run with nothing new, a run after 100 new sessions; the bytes each wrote to the
    disk, journal included, and the state's size."""
    folder, size = fleet(fleets, sessions, kiosks)
    out = tempfile.mkdtemp(dir=fleets)  # on the disk the logs are on, not in memory
    state = os.path.join(out, "count.state")
    keep = lambda: shutil.copy(state, state + ".kept")
    back = lambda: shutil.copy(state + ".kept", state)
    fresh = ["sh", "-c", 'rm -f "$1" && exec "$0" --state "$1" "$2"', report, state, folder]
    again = [report, "--state", state, folder]
    find = ["sh", "-c", 'find "$1" -name "*.log" >/dev/null', "find", folder]
    read_all = ["sh", "-c", 'find "$1" -name "*.log" -print0 | xargs -0 cat >/dev/null', "cat",
                folder]
    rows = []
    files = sum(1 for _, _, names in os.walk(folder) for n in names if n.endswith(".log"))
    sync = lambda: os.sync()  # each run's writes its own
    try:
        measure(read_all)
        pairs = []
        for _ in range(runs):
            sync()
            pairs.append((measure(read_all), measure(fresh, written=True)))
        rows.append(("first run, a new state", "find and cat of every file", pairs, None,
                     f"{os.path.getsize(state) / 1e6:,.1f} MB, {os.path.getsize(state) / files:.0f} B a file"))
        written = (os.stat(state).st_ino, os.stat(state).st_mtime_ns, os.stat(state).st_size)
        pairs = []
        for _ in range(runs):
            sync()
            pairs.append((measure(find), measure(again, written=True)))
        now = (os.stat(state).st_ino, os.stat(state).st_mtime_ns, os.stat(state).st_size)
        rows.append(("nothing new", "find", pairs, opened(report, state, folder),
                     "unchanged" if now == written else "changed"))
        keep()
        added = new_sessions(folder, 100)
        read_new = ["sh", "-c", 'find "$1" -name "*.log" >/dev/null; shift; cat "$@" >/dev/null',
                    "new", folder, *added]
        pairs = []
        for _ in range(runs):
            back()
            sync()
            pairs.append((measure(read_new), measure(again, written=True)))
        back()
        traced = state_bytes_written(again, state)
        back()
        rows.append(("100 new sessions", "find, and cat of the new files", pairs,
                     opened(report, state, folder),
                     f"{traced / 1e6:.2f} MB into the state and its journal"))
        for path in added:
            os.remove(path)
    finally:
        shutil.rmtree(out)
    shape = f"{sessions:,} sessions in " + ("one kiosk's folder" if kiosks == 1 else
                                            f"{max(1, sessions // 500):,} kiosk folders")
    return [(shape, size) + row for row in rows]


def counted(prom):
    with open(prom) as f:
        return sum(int(line.rsplit(" ", 1)[1]) for line in f
                   if line.startswith("vistalyne_sessions_total{"))


def fed_in_name_order(report, fleets, sessions, batches):
    """One kiosk's folder filled in name order, as a copier walks it (the names begin with the
    day of the month), a run after each batch: (seconds of each run, of its floor: find and cat
    of the batch), what the runs counted in all, and what a plain run settles."""
    folder, _ = fleet(fleets, sessions, 1)
    source = next(root for root, _, names in os.walk(folder) if any(n.endswith(".log") for n in names))
    names = sorted(n for n in os.listdir(source) if n.endswith(".log"))
    out = tempfile.mkdtemp()
    fed = os.path.join(out, "kiosk")
    os.makedirs(fed)
    prom = os.path.join(out, "m.prom")
    command = [report, "--prom", prom, fed]
    try:
        measure(command)  # the count begins on an empty folder: every session is new to it
        pairs = []
        per = (len(names) + batches - 1) // batches
        for at in range(0, len(names), per):
            batch = names[at:at + per]
            for name in batch:
                os.link(os.path.join(source, name), os.path.join(fed, name))
            floor = ["sh", "-c", 'find "$1" -name "*.log" >/dev/null; cd "$1" && shift && cat "$@" >/dev/null',
                     "floor", fed, *batch]
            pairs.append((measure(floor), measure(command)))
        measure(command, env=dict(os.environ, VSH_REPORT_NOW=str(int(time.time()) + 3600)))
        total = counted(prom)  # every wait over
    finally:
        shutil.rmtree(out)
    summary = subprocess.run([report, source], capture_output=True, check=True).stdout
    settled = int(re.search(rb"^Sessions: *(\d+)", summary, re.M).group(1))
    return pairs, total, settled


def against_ripgrep(report, fleets, sessions, runs):
    """A plain read of the fleet, console only and with every output, beside ripgrep counting
    the session starts of the same files, timed by hyperfine (warm cache): rows of (what, mean
    seconds, user, system, against, goal), where against names the row it is set against."""
    folder, _ = fleet(fleets, sessions)
    out = tempfile.mkdtemp()
    # Every output but the metrics, which keep a count: a plain read, file by file.
    every = [report, "--jobs", "2", "--csv", os.path.join(out, "s.csv"),
             "--jsonl", os.path.join(out, "s.jsonl"), "--kiosks-csv", os.path.join(out, "k.csv"),
             "--html", os.path.join(out, "p.html"), folder]
    commands = [
        ("`rg -c -j2 sessionstart`", ["rg", "-c", "-j2", "sessionstart", folder], None, None),
        ("console, `--jobs 2`", [report, "--jobs", "2", folder], 0, 1.0),
        ("every output but the metrics, `--jobs 2`", every, 0, 1.2),
        ("`rg -c -j1 sessionstart`", ["rg", "-c", "-j1", "sessionstart", folder], None, None),
        ("console, `--jobs 1`", [report, "--jobs", "1", folder], 3, 1.0),
    ]
    export = os.path.join(out, "hyperfine.json")
    try:
        subprocess.run(["hyperfine", "--style", "none", "--warmup", "1", "--runs", str(max(runs, 3)),
                        "--export-json", export] +
                       [" ".join(shlex.quote(a) for a in command) for _, command, _, _ in commands],
                       stdout=subprocess.DEVNULL, check=True)
        with open(export) as f:
            results = json.load(f)["results"]
    finally:
        shutil.rmtree(out)
    return [(what, r["mean"], r["user"], r["system"], against, goal)
            for (what, _, against, goal), r in zip(commands, results)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("report")
    parser.add_argument("fleets")
    parser.add_argument("sessions", type=int, nargs="+")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    out = tempfile.mkdtemp()
    blank = os.path.join(out, "blank.html")
    with open(blank, "w") as f:
        f.write("<!DOCTYPE html><html><body></body></html>\n")
    blank_draw = chromium_draw(blank, args.runs)
    rows = []
    try:
        for sessions in args.sessions:
            folder, size = fleet(args.fleets, sessions)
            floor = ["sh", "-c", 'find "$1" -name "*.log" -print0 | xargs -0 cat >/dev/null',
                     "floor", folder]
            page = os.path.join(out, "report.html")
            report = [args.report, "--csv", os.path.join(out, "sessions.csv"),
                      "--jsonl", os.path.join(out, "sessions.jsonl"),
                      "--kiosks-csv", os.path.join(out, "kiosks.csv"),
                      "--prom", os.path.join(out, "vistalyne.prom"), "--html", page, folder]
            measure(floor)  # the files into the page cache first, for both alike
            floors, reports = [], []
            for _ in range(args.runs):
                floors.append(measure(floor))
                reports.append(measure(report))
            floor_s = statistics.median(t for t, _ in floors)
            report_s = statistics.median(t for t, _ in reports)
            rows.append((sessions, size, floor_s, report_s, max(m for _, m in reports),
                         os.path.getsize(page), chromium_draw(page, args.runs)))
            print(f"measured {sessions} sessions", file=sys.stderr)
        kept = []
        largest = [n for n in args.sessions if n >= 100000] or [max(args.sessions)]
        for sessions in largest:
            kept += with_state(args.report, args.fleets, sessions, 0, args.runs)
            print(f"measured a state on {sessions} sessions", file=sys.stderr)
        one_folder = min(100000, max(args.sessions))
        kept += with_state(args.report, args.fleets, one_folder, 1, args.runs)
        fed = fed_in_name_order(args.report, args.fleets, one_folder, 10)
        ripgrep = against_ripgrep(args.report, args.fleets, max(args.sessions), args.runs)
    finally:
        shutil.rmtree(out)
    print(f"Cores: {os.cpu_count()}; medians of {args.runs} runs, report and floor alternating; "
          f"every output on (CSV, JSON Lines, kiosks' CSV, metrics, HTML).\n")
    print("| sessions | logs | floor: cat | report | report / floor | report's peak memory "
          "| HTML page | Chromium draws it (blank page) |")
    print("|---:|---:|---:|---:|---:|---:|---:|---:|")
    for sessions, size, floor_s, report_s, peak, html, draw in rows:
        drawn = "-" if draw is None else f"{draw:.2f} s ({blank_draw:.2f} s)"
        print(f"| {sessions:,} | {size / 1e6:,.0f} MB | {floor_s:.2f} s | {report_s:.2f} s "
              f"| {report_s / floor_s:.2f} | {peak:.1f} MB | {html / 1e6:.2f} MB | {drawn} |")
    print("\nWith a state (`--state`, no other output), medians of the same runs, report and floor "
          "alternating. Goals: a first run at most 0.8 times its floor; nothing new at most 1.0 "
          "times its floor, opening no log file and leaving the state as it was; 100 new at most "
          "1.2 times theirs, writing at most 4 MB into the state and its journal (strace of its "
          "write calls); every run under 64 MB. Blocks out count the file system's own writes "
          "too (its journal, the journal file made and removed at each commit).\n")
    print("| logs | run | floor | floor time | report | report / floor | log files opened "
          "| written to the disk (blocks out) | peak memory | state |")
    print("|---|---|---|---:|---:|---:|---:|---:|---:|---|")
    for shape, size, run, floor, pairs, files, state in kept:
        floor_s = statistics.median(f[0] for f, _ in pairs)
        report_s = statistics.median(r[0] for _, r in pairs)
        wrote = statistics.median(r[2] for _, r in pairs)
        print(f"| {shape} ({size / 1e6:,.0f} MB) | {run} | {floor} | {floor_s:.3f} s "
              f"| {report_s:.3f} s | {report_s / floor_s:.2f} "
              f"| {'all' if files is None else files} | {wrote / 1e6:,.2f} MB "
              f"| {max(r[1] for _, r in pairs):.1f} MB | {state} |")
    pairs, total, settled = fed
    print(f"\nOne kiosk's folder of {min(100000, max(args.sessions)):,} sessions fed in name order in "
          f"{len(pairs)} batches, a run with its state after each: the runs took "
          f"{statistics.median(r[0] for _, r in pairs):.3f} s (median; the last "
          f"{pairs[-1][1][0]:.3f} s) against find and cat of the batch, "
          f"{statistics.median(f[0] for f, _ in pairs):.3f} s; peak memory "
          f"{max(r[1] for _, r in pairs):.1f} MB. Counted in all: {total:,} of the {settled:,} "
          f"sessions a plain run settles.\n")
    print(f"A plain read of the {max(args.sessions):,} sessions beside ripgrep counting their "
          f"starts in the same files: hyperfine, warm cache, means of {max(args.runs, 3)} runs after "
          f"one warm-up; the user CPU of the console run on two threads is set against ripgrep's "
          f"on two.\n")
    print("| run | time | user CPU | system CPU | against ripgrep | goal |")
    print("|---|---:|---:|---:|---:|---:|")
    for what, seconds, user, system, against, goal in ripgrep:
        ratio = "" if against is None else f"{seconds / ripgrep[against][1]:.2f}"
        print(f"| {what} | {seconds * 1000:,.0f} ms | {user * 1000:,.0f} ms "
              f"| {system * 1000:,.0f} ms | {ratio} | {'' if goal is None else f'≤ {goal:.1f}'} |")
        if what.startswith("console, `--jobs 2`"):
            print(f"| user CPU of the console run, `--jobs 2` | | {user * 1000:,.0f} ms | "
                  f"| {user / ripgrep[against][2]:.2f} | ≤ 1.5 |")

if __name__ == "__main__":
    main()
