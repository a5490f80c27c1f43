#!/usr/bin/env python3
"""Ways a kept count once counted a session twice, lost one, lost its JSON lines, or stopped
counting: each played on a fresh count, and what the count must show after it.
    count_faults_test.py REPORT_PROGRAM CORPUS_FOLDER
With VSH_REPORT_UNDER (tests/release/report_under_wine.sh), REPORT_PROGRAM is a Windows build
run under Wine; the cases that need a file's rights or a name's bytes as Linux keeps them are
then left out, and say so. With VSH_WIN32_EMULATED as well (Wine's 32-bit side under qemu-user,
where each run takes seconds), a 32-bit build plays only the case its width could break, counts
past 32 bits, which its own SQLite keeps too: the 64-bit build plays the rest under Wine."""
import datetime
import json
import os
import re
import shutil
import sqlite3
import struct
import subprocess
import sys
import tempfile

from kiosk_logs import file_name, moved, split, template

report, corpus = sys.argv[1], sys.argv[2]
UNDER = [os.environ["VSH_REPORT_UNDER"]] if os.environ.get("VSH_REPORT_UNDER") else []
ENDED = template(corpus, "Session.OneSessionRunsFromStartToSessionEndWithTheExactLog")
NOT_FOUND = template(corpus, "Session.AbsentKioskEndsWithExitCodeOneAfterFiveSeconds")
DAY = datetime.datetime(2026, 11, 30, 22, 0, 0)
NOW = int(datetime.datetime(2026, 12, 1, 12, 0, 0).timestamp())
GRACE = 300
RUN, SETTLE = 0, "settle"  # a run 10 s on; one, then another once the grace is over
failures = 0


def AS_NOBODY(work):
    """Root reads every file whatever its mode: the report runs as nobody, so that a file
    without its read right cannot be read, as on a kiosk a scanner holding it makes it."""
    if os.geteuid() != 0 or UNDER:  # Wine's prefix is root's
        return []
    for folder, _, names in os.walk(work):
        for path in [folder] + [os.path.join(folder, n) for n in names]:
            os.chown(path, 65534, 65534)
    return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


class Kiosk:
    """A fresh folder with a fresh count of it: state, metrics and JSON Lines."""

    def __init__(self, work, name="kiosk"):
        self.work = work
        self.folder = os.path.join(work, "fleet", name)
        os.makedirs(self.folder, exist_ok=True)
        self.state, self.prom, self.jsonl = (os.path.join(work, n) for n in
                                             ("count.state", "m.prom", "s.jsonl"))
        self.now = NOW
        self.run()  # the count begins on the empty folder: everything after is new to it

    def put(self, files, mtime=None):
        for name, data in files.items():
            path = os.path.join(self.folder, name)
            with open(path, "wb") as f:
                f.write(data)
            if mtime:
                os.utime(path, (mtime, mtime))

    def remove(self, *names):
        for name in names:
            os.remove(os.path.join(self.folder, name))

    def run(self, *extra, later=10, root=None, env=None):
        self.now += later
        return subprocess.run(
            AS_NOBODY(self.work) + UNDER + [report, "--jobs", "1", "--grace", str(GRACE), "--state", self.state, "--prom",
             self.prom, "--jsonl", self.jsonl, *extra, root or os.path.dirname(self.folder)],
            capture_output=True, timeout=120,
            env=dict(os.environ, VSH_REPORT_NOW=str(self.now), **(env or {})))

    def settle(self, *extra):
        """A run that finds what changed, then one once every wait is over: a session split
        across files waits for its files."""
        self.run(*extra)
        return self.run(*extra, later=GRACE + 1)

    def counted(self):
        with open(self.prom) as f:
            return sum(int(v) for v in re.findall(r"^vistalyne_sessions_total\{[^}]*\} (\d+)$",
                                                  f.read(), re.M))

    def lines(self):
        if not os.path.exists(self.jsonl):
            return []
        with open(self.jsonl, "rb") as f:
            return [json.loads(line) for line in f.read().split(b"\n")[:-1]]


def session(start, log=ENDED, page=None):
    text = moved(log, start)
    return text.replace(b"PageName=Home", b"PageName=" + page).replace(b"[PageName,Home]", b"[PageName," + page + b"]") if page else text


def spread(start, ways, log=ENDED):
    """A session at start in files split where it rotated or its file was taken away."""
    lines = session(start, log).splitlines(keepends=True)
    cuts = [len(lines) * (n + 1) // (len(ways) + 1) for n in range(len(ways))]
    return split(lines, cuts, ways, [5] * len(ways), [100 * (n + 1) for n in range(len(ways) + 1)])


def expect(what, kiosk, sessions, done=None, apart=True):
    """The count holds that many sessions, each with one JSON line, and the run went well."""
    lines = kiosk.lines()
    keys = {(o["folder"], o["start_utc"]) for o in lines}
    ok = (done is None or done.returncode == 0) and kiosk.counted() == sessions and \
        len(lines) == sessions and (len(keys) == sessions or not apart)
    return ok, (f"{what}: {kiosk.counted()} counted and {len(lines)} JSON lines "
                f"({len(keys)} sessions) of {sessions}; "
                f"{done.stderr.decode(errors='replace').strip() if done else ''}")


def middle_file_removed(work):
    kiosk = Kiosk(work)
    files = spread(DAY, ["rotated", "away"])
    kiosk.put(files)
    kiosk.settle()
    kiosk.remove(list(files)[1])
    return expect("the middle of three files removed", kiosk, 1, kiosk.settle())


def file_joins_another_run(work):
    kiosk = Kiosk(work)
    a = spread(DAY, ["away"])
    b = spread(DAY + datetime.timedelta(minutes=30), ["away"])
    kiosk.put(a)
    kiosk.put(b)
    kiosk.settle()
    kiosk.remove(list(b)[0])
    kiosk.settle()
    kiosk.remove(list(a)[1])  # the second's continuation now goes on the first's start
    kiosk.settle()
    kiosk.put(a)  # and leaves it again
    kiosk.settle()
    kiosk.put(b)
    return expect("files removed in turn, then put back", kiosk, 2, kiosk.settle())


def copied_with_a_new_time(work):
    kiosk = Kiosk(work)
    files = spread(DAY, ["away"])
    table = ("--csv", os.path.join(work, "count.csv"))  # runs that read every file
    kiosk.put(files)
    kiosk.settle(*table)
    first, second = list(files)
    kiosk.remove(first)
    kiosk.settle(*table)
    kiosk.remove(second)
    kiosk.settle(*table)
    kiosk.put({second: files[second]}, mtime=NOW + 5000)  # copied back, with a new time
    return expect("a file read again after a copy gave it a new time", kiosk, 1,
                  kiosk.settle(*table))


def histories(work):
    """Histories of a folder that once lost or repeated a session. A step puts files (a dict),
    runs (RUN, or the grace over: SETTLE, or N seconds later), removes a file ("rm"), makes one
    unreadable, takes the state back to its first schema, or begins a new count. Each ends with the
    sessions counted (and JSON lines, where they differ), the sessions still open if given, and
    the count's table a plain run's."""
    hours = lambda h: DAY + datetime.timedelta(hours=h)
    alone = lambda h: {file_name(hours(h), 100): session(hours(h))}
    part = lambda files, *at: {n: files[n] for k, n in enumerate(files) if k in at}
    a, c, b = (spread(hours(h), ["rotated", "away"]) for h in (0, 9, 12))
    r1, r2 = r = spread(DAY, ["rotated"])
    t1, t2, t3 = t = spread(DAY, ["rotated", "rotated"])
    copy = lambda name, files: {name[:-4] + " - Copy.log": files[name]}
    live = [(file_name(hours(2) + datetime.timedelta(minutes=4 * n), 100 + n),
             b"".join(session(hours(2) + datetime.timedelta(minutes=4 * n))
                      .splitlines(keepends=True)[:6])) for n in range(3)]
    taken = [{t1: t[t1], t2: t[t2]}] + [
        step for n, (name, log) in enumerate(live) for step in
        ([("rm", live[n - 1][0])] if n else []) + [{name: log}] +
        [("rm", t1[:-4] + " - Copy.log") if n % 2 else copy(t1, t), 240]]
    plays = [
        ("a guess the files undo", [part(a, 1), SETTLE, part(b, 2), SETTLE, part(c, 2), SETTLE,
                                    a, c, b, SETTLE], 3, None),
        ("copies beside their originals", [{**alone(1), **r}, SETTLE, copy(r1, r),
                                           copy(file_name(hours(1), 100), alone(1)), SETTLE], 2, 0),
        ("a copy that opened a session deleted, then its first file",
         [copy(r2, r), RUN, part(r, 1), SETTLE, ("rm", r2[:-4] + " - Copy.log"), SETTLE,
          part(r, 0), SETTLE], 1, None),
        ("a copy beside an unreadable original, then the original moved",
         [{**r, **alone(2)}, SETTLE, {r1[:-4] + " (2).log": r[r1]}, ("unreadable", r1), RUN,
          ("rm", r1), SETTLE], 2, None),
        ("a wait beside a live log taken away and copies made and deleted", taken + [RUN], 1, 1),
        ("a new count finding a session waiting: seen, its line appended",
         taken + ["new count", RUN, GRACE + 1], (0, 1), 1),
        ("a cut file replaced as its session waited",
         [{r1: r[r1], r2: b"".join(r[r2].splitlines(keepends=True)[:3]), **alone(1)}, RUN,
          {r2: session(hours(2))}, GRACE - 50, 60], 2, None),
        ("a session alike for its first KiB, after one removed, begun in the same second",
         [alone(0), RUN, ("rm", file_name(DAY, 100)), RUN, {file_name(DAY, 300): session(DAY)
          .replace(b"Destructed VistalyneProcessMonitor", b"Destructed VistalyneProcessMonitoR")},
          RUN], 2, None),
        ("a state of the first schema, then a late first file",
         [{**part(t, 1, 2), **alone(1)}, SETTLE, ("rm", t2), {t2[:-4] + " moved.log": t[t2]},
          SETTLE, "first schema", part(t, 0), SETTLE], 2, None),
    ]
    failed = []
    for what, steps, sessions, still_open in plays:
        if UNDER and any(step[0] == "unreadable" for step in steps if type(step) is tuple):
            continue  # Wine runs as root, whom no file's rights refuse
        kiosk = Kiosk(tempfile.mkdtemp(dir=work))
        for step in steps:
            if type(step) is dict:
                kiosk.put(step)
            elif step in (RUN, SETTLE) or type(step) is int:
                done = kiosk.settle() if step == SETTLE else kiosk.run(later=step or 10)
            elif step[0] == "rm":
                kiosk.remove(step[1])
            elif step[0] == "unreadable":
                os.chmod(os.path.join(kiosk.folder, step[1]), 0)
            elif step == "new count":
                for path in (kiosk.state, kiosk.prom, kiosk.jsonl):
                    os.remove(path)
            else:  # the first schema: files knew nothing of which opens their session
                db = sqlite3.connect(kiosk.state)
                db.executescript("ALTER TABLE file DROP COLUMN opens; ALTER TABLE gone_file DROP "
                                 "COLUMN opens; PRAGMA user_version = 1;")
                db.close()
        tables = [os.path.join(kiosk.work, n) for n in ("count.csv", "plain.csv")]
        kiosk.run("--csv", tables[0], later=1)
        subprocess.run(UNDER + [report, "--csv", tables[1], os.path.dirname(kiosk.folder)],
                       capture_output=True, timeout=120)
        kept, plain = (open(path, "rb").read() for path in tables)
        with open(kiosk.prom) as f:
            opened = re.findall(r"^vistalyne_sessions_open\{[^}]*\} (\d+)$", f.read(), re.M)
        counted, lines = sessions if type(sessions) is tuple else (sessions, sessions)
        got = (done.returncode, kiosk.counted(), len(kiosk.lines()), kept == plain)
        open_right = still_open is None or opened == [str(still_open)]
        if got != (0, counted, lines, True) or not open_right:
            failed.append(f"{what}: exit, counted, lines, tables alike {got}; open {opened}; "
                          f"{done.stderr.decode(errors='replace')}\n{kept.decode()}{plain.decode()}")
    return not failed, "; ".join(failed) or f"each of {len(plays)} histories holds"


def first_file_gone_for_a_month(work):
    kiosk = Kiosk(work)
    files = spread(DAY, ["rotated"])
    kiosk.put(files)
    kiosk.settle()
    kiosk.remove(list(files)[0])
    kiosk.settle()
    return expect("31 days after the first file was removed", kiosk, 1,
                  kiosk.run(later=32 * 24 * 3600))


def late_file_then_the_rest_removed(work):
    """A last file that came after the grace joins the session counted without it, for good."""
    kiosk = Kiosk(work)
    files = spread(DAY, ["rotated", "rotated"])
    first, second, last = list(files)
    after = DAY + datetime.timedelta(hours=1)
    kiosk.put({name: files[name] for name in (first, second)})
    kiosk.put({file_name(after, 100): session(after)})  # a later session: it settled
    kiosk.settle()  # the grace over: counted as it stood
    kiosk.put({last: files[last]})
    kiosk.run()
    kiosk.remove(first, second)
    kiosk.settle()
    return expect("a late last file, then the rest removed, a month on", kiosk, 2,
                  kiosk.run(later=32 * 24 * 3600))


def file_emptied_then_written_again(work):
    """A copier that empties a file before it writes it again: the same file, not a new one."""
    kiosk = Kiosk(work)
    files = spread(DAY, ["rotated"])
    first, second = list(files)
    table = ("--csv", os.path.join(work, "count.csv"))
    kiosk.put(files)
    kiosk.settle(*table)
    kiosk.remove(first)  # archived
    kiosk.settle(*table)
    kiosk.put({second: b""})
    kiosk.run(*table)
    kiosk.put({second: files[second]})
    return expect("a file emptied, then written whole again", kiosk, 1, kiosk.settle(*table))


def clock_ahead_for_a_run(work):
    """A run while the clock was a year ahead must not hold a session for that year."""
    kiosk = Kiosk(work)
    files = spread(DAY, ["rotated"])  # its second file never comes
    after = DAY + datetime.timedelta(hours=1)
    kiosk.put({list(files)[0]: files[list(files)[0]]})
    kiosk.put({file_name(after, 100): session(after)})
    year = 365 * 24 * 3600
    kiosk.run(later=year)
    kiosk.now -= year
    kiosk.run()
    return expect("the clock a year ahead for one run, then right again", kiosk, 2,
                  kiosk.run(later=GRACE + 1))


def lines_out_of_a_run_not_kept(work):
    """Lines to standard output come with the count that holds them, so never twice."""
    kiosk = Kiosk(work)
    kiosk.put({file_name(DAY, 100): session(DAY)})
    given = []
    for extra in ([os.path.join(work, "absent")], [], []):  # a folder missing: nothing kept
        done = kiosk.run("--jsonl", "-", *extra, later=GRACE + 1)
        given += [json.loads(line) for line in done.stdout.splitlines()]
    return done.returncode == 0 and kiosk.counted() == 1 and len(given) == 1, \
        f"a run not kept, then two: {kiosk.counted()} counted, {len(given)} lines given"


def pending_unreadable_once(work):
    kiosk = Kiosk(work)
    kiosk.put({file_name(DAY, 100): session(DAY)})
    kiosk.run()
    # A run killed after its state named the lines it was to append, and before it did: the
    # lines wait beside the JSON Lines, and the state says how many.
    line = json.dumps({"folder": kiosk.folder, "start_utc": "2026-11-30T21:00:00Z"}) + "\n"
    with open(kiosk.jsonl + ".pending", "w") as f:
        f.write(line)
    db = sqlite3.connect(kiosk.state)
    db.execute("INSERT INTO pending_lines VALUES (?, ?)", (os.path.getsize(kiosk.jsonl), len(line)))
    db.commit()
    db.close()
    os.chmod(kiosk.jsonl + ".pending", 0)  # a scanner holds it: it cannot be opened this once
    failed = kiosk.run()
    kept = os.path.exists(kiosk.jsonl + ".pending")
    os.chmod(kiosk.jsonl + ".pending", 0o644)
    done = kiosk.run()
    ok = failed.returncode != 0 and b"kept for a later run" in failed.stderr and kept and \
        done.returncode == 0 and b"lost" not in done.stderr and len(kiosk.lines()) == 2
    return ok, (f"a pending file that cannot be opened once: exit {failed.returncode} "
                f"({failed.stderr.decode().strip()}), kept {kept}; then exit {done.returncode}, "
                f"{len(kiosk.lines())} JSON lines of 2")


def log_unreadable_once(work):
    """A new log that cannot be read is named and fails the run; the count takes the rest, and
    the log at the next run that can read it."""
    kiosk = Kiosk(work)
    kiosk.put({file_name(DAY, 100): session(DAY)})
    kiosk.run()
    later = file_name(DAY + datetime.timedelta(minutes=5), 200)
    kiosk.put({later: session(DAY + datetime.timedelta(minutes=5), NOT_FOUND)})
    os.chmod(os.path.join(kiosk.folder, later), 0)  # a scanner holds it: not readable this once
    failed = kiosk.run()
    during = (kiosk.counted(), len(kiosk.lines()))
    os.chmod(os.path.join(kiosk.folder, later), 0o644)
    done = kiosk.run()
    named = (f"log file not read: {os.path.join(kiosk.folder, later)}: Permission denied "
             "(the kept count reads it at a later run)").encode()
    ok = failed.returncode == 1 and named in failed.stderr and during == (1, 1) and \
        done.returncode == 0 and done.stderr == b"" and kiosk.counted() == 2 and \
        len(kiosk.lines()) == 2
    return ok, (f"a new log that cannot be read once: exit {failed.returncode} "
                f"({failed.stderr.decode().strip()}), counted and lines {during}; then exit "
                f"{done.returncode}, {kiosk.counted()} counted and {len(kiosk.lines())} lines of 2")


def counts_past_32_bits(work):
    """A count that grew past what 32 bits hold, carried over from a text state, goes on."""
    kiosk = Kiosk(work)
    large = (1 << 31) + 5
    # The folder as the report finds it under the root it is given.
    found = ("Z:" + os.path.dirname(kiosk.folder) + "\\" + os.path.basename(kiosk.folder)
             if UNDER else kiosk.folder)
    label = found.encode().hex()
    body = (f"vistalyne-log-report-state 2\nfolder {label} 1796000000\n"
            f"counts {large} {large} 0 0 0 0 0 0 0 {large} 0 0 " + "0 " * 10 +
            f"0 {large} 0 {3 << 31}\n")
    seal = 14695981039346656037
    for byte in body.encode():
        seal = ((seal ^ byte) * 1099511628211) % (1 << 64)
    with open(kiosk.state, "w") as f:
        f.write(body + f"end {seal:016x}\n")
    kiosk.put({file_name(DAY, 100): session(DAY)})
    done = kiosk.run()
    with open(kiosk.prom) as f:
        prom = f.read()
    ended = re.search(r'vistalyne_sessions_total\{[^}]*outcome="ended"\} (\d+)', prom)
    lines = re.search(r"vistalyne_log_lines_unreadable_total\{[^}]*\} (\d+)", prom)
    ok = done.returncode == 0 and ended and int(ended.group(1)) == large + 1 and \
        lines and int(lines.group(1)) == 3 << 31
    return ok, (f"counts past 32 bits: exit {done.returncode}, ended "
                f"{ended and ended.group(1)} of {large + 1}, unreadable lines "
                f"{lines and lines.group(1)}; {done.stderr.decode().strip()}")


def two_sessions_in_one_second(work):
    kiosk = Kiosk(work)
    first = {file_name(DAY, 100): session(DAY)}
    second = {file_name(DAY, 200): session(DAY, page=b"Away")}  # the same first line
    kiosk.put(first)
    kiosk.run()
    kiosk.remove(*first)
    kiosk.run()
    kiosk.put(second)
    # Both start in the same second: their JSON lines share folder and start, and are two.
    return expect("two sessions begun in the same second", kiosk, 2, kiosk.run(), apart=False)


def line_keys_after_a_lost_state(work):
    """After a lost state, the new count keeps only the keys its files can give."""
    sizes = {}
    for held in (10, 20000):
        kiosk = Kiosk(os.path.join(work, str(held)))
        kiosk.put({file_name(DAY, 100): session(DAY)})
        kiosk.run()
        with open(kiosk.jsonl, "a") as f:  # another fleet's history, appended by a shipper
            for n in range(held):
                f.write(json.dumps({"folder": "elsewhere", "start_utc": f"2025-01-01T00:00:{n % 60:02d}Z",
                                    "n": n}) + "\n")
        os.remove(kiosk.state)
        done = kiosk.run()
        sizes[held] = os.path.getsize(kiosk.state) if done.returncode == 0 else None
    return sizes[10] is not None and sizes[20000] == sizes[10], \
        f"a new count's state with 10 and 20,000 lines held: {sizes} bytes"


def folder_names_not_utf8(work):
    root = os.path.join(work, "fleet").encode()
    os.makedirs(root)
    for byte in (b"\xe9", b"\xe8"):
        folder = os.path.join(root, b"kiosk-" + byte)
        os.makedirs(folder)
    kiosk = Kiosk(work, "plain")
    for byte in (b"\xe9", b"\xe8"):
        with open(os.path.join(root, b"kiosk-" + byte, file_name(DAY, 100).encode()), "wb") as f:
            f.write(session(DAY))
    done = kiosk.run()
    with open(kiosk.prom, "rb") as f:
        prom = f.read()
    labels = set(re.findall(rb'vistalyne_sessions_open\{folder="[^"]*kiosk-(\\\\x[0-9A-F]{2})"\}', prom))
    return done.returncode == 0 and labels == {b"\\\\xE9", b"\\\\xE8"}, \
        f"folders kiosk-\\xe9 and kiosk-\\xe8: exit {done.returncode}, labels {sorted(labels)}"


def old_name_hash(name):
    """The unkeyed hash an earlier report took for a file's identity."""
    k, mask = 0x9E3779B97F4A7C15, (1 << 64) - 1
    h = len(name)
    while len(name) >= 8:
        h = ((h ^ struct.unpack("<Q", name[:8])[0]) * k) & mask
        h ^= h >> 29
        name = name[8:]
    for byte in name:
        h = ((h ^ byte) * 1099511628211) & mask
    return h


def colliding_names():
    """Two names of log files with the same unkeyed hash, made at once: the step after the
    first eight bytes is undone for the second name's last eight."""
    k, mask = 0x9E3779B97F4A7C15, (1 << 64) - 1
    inverse = pow(k, -1, 1 << 64)
    step = lambda h, word: (lambda x: x ^ (x >> 29))(((h ^ word) * k) & mask)
    unshift = lambda x: x ^ (x >> 29) ^ (x >> 58)
    tail = b".log"
    for attempt in range(1000):
        a = b"session-" + f"{attempt:08d}".encode()
        b_head = b"another-"
        n = len(a) + len(tail)
        target = step(step(n, struct.unpack("<Q", a[:8])[0]), struct.unpack("<Q", a[8:])[0])
        middle = step(n, struct.unpack("<Q", b_head)[0])
        word = ((unshift(target) * inverse) & mask) ^ middle
        b_last = struct.pack("<Q", word)
        if b"/" not in b_last and b"\0" not in b_last:
            names = (a + tail, b_head + b_last + tail)
            assert old_name_hash(names[0]) == old_name_hash(names[1])
            return names
    raise RuntimeError("no pair of names")


def names_with_one_unkeyed_hash(work):
    kiosk = Kiosk(work)
    first, second = colliding_names()
    folder = kiosk.folder.encode()
    with open(os.path.join(folder, first), "wb") as f:
        f.write(session(DAY))
    kiosk.run()
    os.remove(os.path.join(folder, first))
    with open(os.path.join(folder, second), "wb") as f:
        f.write(session(DAY + datetime.timedelta(hours=1), NOT_FOUND))
    return expect("a file new under a name of the same unkeyed hash", kiosk, 2, kiosk.run())


def tables_as_a_plain_run(work):
    kiosk = Kiosk(work)
    whole = session(DAY)
    name = file_name(DAY, 100)
    lines = whole.splitlines(keepends=True)
    kiosk.put({name: b"".join(lines[:len(lines) // 2])})  # copied cut short
    kiosk.put({file_name(DAY + datetime.timedelta(minutes=5), 100):
               session(DAY + datetime.timedelta(minutes=5))})
    table = os.path.join(work, "count.csv")
    kiosk.run("--csv", table, later=GRACE + 10)
    kiosk.run("--csv", table, later=GRACE + 10)  # its wait over: counted as cut short
    kiosk.put({name: whole})  # then copied whole
    done = kiosk.run("--csv", table)
    plain = subprocess.run(UNDER + [report, "--jobs", "1", "--csv", os.path.join(work, "plain.csv"),
                            os.path.dirname(kiosk.folder)], capture_output=True, timeout=120)
    with open(table, "rb") as f, open(os.path.join(work, "plain.csv"), "rb") as g:
        mine, theirs = f.read(), g.read()
    return done.returncode == 0 and plain.returncode == 0 and mine == theirs, \
        f"a session copied cut short, then whole: the count's table\n{mine.decode()}a plain run's\n{theirs.decode()}"


def refused_new_count_left_behind(work):
    """A new count whose run an output refused is not left behind: the next new count still
    finds the lines the JSON Lines hold, and gives none of them again."""
    kiosk = Kiosk(work)
    kiosk.put(spread(DAY, []))
    kiosk.settle()
    os.remove(kiosk.state)  # the count lost; its JSON Lines stay
    os.mkdir(os.path.join(work, "a-folder.csv"))
    refused = kiosk.run("--csv", os.path.join(work, "a-folder.csv"))
    kiosk.put(spread(DAY + datetime.timedelta(hours=2), []))
    done = kiosk.settle()
    starts = [o["start_utc"] for o in kiosk.lines()]
    ok = refused.returncode != 0 and done.returncode == 0 and len(starts) == 2 and \
        len(set(starts)) == 2
    return ok, (f"a new count refused by an output, then begun again: exit "
                f"{refused.returncode}, then {done.returncode}; JSON lines of {starts}")


CASES = [middle_file_removed, file_joins_another_run, histories, copied_with_a_new_time,
         first_file_gone_for_a_month, late_file_then_the_rest_removed, pending_unreadable_once,
         log_unreadable_once, counts_past_32_bits,
         two_sessions_in_one_second, line_keys_after_a_lost_state, folder_names_not_utf8,
         names_with_one_unkeyed_hash, tables_as_a_plain_run, file_emptied_then_written_again,
         clock_ahead_for_a_run, lines_out_of_a_run_not_kept, refused_new_count_left_behind]
# Wine runs as root, whom no file's rights refuse, and gives Windows programs no name's bytes.
LINUX_ONLY = {pending_unreadable_once, log_unreadable_once, folder_names_not_utf8,
              names_with_one_unkeyed_hash}
if UNDER:
    for case in LINUX_ONLY:
        print(f"left out under Wine: {case.__name__}")
    CASES = [case for case in CASES if case not in LINUX_ONLY]
WIDTH_32 = "win32" in os.path.normpath(report).split(os.sep)
if UNDER and WIDTH_32 and os.environ.get("VSH_WIN32_EMULATED"):
    OF_THE_WIDTH = [counts_past_32_bits]
    for case in CASES:
        if case not in OF_THE_WIDTH:
            print(f"left to the 64-bit build under qemu-user: {case.__name__}")
    CASES = [case for case in CASES if case in OF_THE_WIDTH]
for case in CASES:
    work = tempfile.mkdtemp()
    os.chmod(work, 0o755)
    try:
        ok, detail = case(work)
    except Exception as error:  # a case that cannot even be played fails, and says why
        ok, detail = False, f"{case.__name__}: {error!r}"
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(("ok: " if ok else "FAILED: ") + detail)
    failures += 0 if ok else 1
print(f"{failures} of {len(CASES)} cases failed" if failures else
      f"each of the {len(CASES)} ways a count went wrong holds")
sys.exit(1 if failures else 0)
