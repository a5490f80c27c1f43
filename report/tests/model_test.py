#!/usr/bin/env python3
"""The kept count against the truth, through a seeded history. A kiosk's sessions are made up
front, each of one to three files (its log rotated, or a file was taken away); a copier brings
their files into the folder the report reads in any order, removes them and puts them back
(under their names or others, beside themselves or not, with their times or new ones); runs are
killed, run two at once, or cannot read a file; the clock moves on, by seconds or by more than a month. The generator
knows every session it made: that is the truth the counts are checked against.

After every run: each JSON line and each count is of a session that exists, none twice, and no
counter went down. At the end, with every file in and the grace time passed: each session is
counted exactly once, under its outcome, and has exactly one JSON line.

Two counts read the folder side by side, one asked for a table (every file asked about) and one
not; each is checked against the truth, and the table is the table a run without a state gives.
    model_test.py REPORT_PROGRAM CORPUS_FOLDER
VSH_MODEL_STEPS sets the steps (300); VSH_MODEL_SEED replays a history, as a failure prints, and
VSH_MODEL_SEED=random plays a new one. Without it the test plays the same history every time:
the test command must not fail by chance."""
import datetime
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

from kiosk_logs import moved, split, template

report, corpus = sys.argv[1], sys.argv[2]
steps = int(os.environ.get("VSH_MODEL_STEPS", "300"))
seed_asked = os.environ.get("VSH_MODEL_SEED") or "1"
seed = random.SystemRandom().randrange(1 << 32) if seed_asked == "random" else int(seed_asked)
rng = random.Random(seed)

ENDED = template(corpus, "Session.OneSessionRunsFromStartToSessionEndWithTheExactLog")
NOT_FOUND = template(corpus, "Session.AbsentKioskEndsWithExitCodeOneAfterFiveSeconds")
# Across a month's end: the handler's names begin with the day, so a copier walking names
# brings 01-12 before 30-11.
FIRST = datetime.datetime(2026, 11, 30, 23, 0, 0)
GRACE = 3600             # longer than the history's seconds: only a month's jump ends a wait
STEP_SECONDS = 7         # the clock moves this much at each run
MONTH = 32 * 24 * 3600   # past every wait, and past anything a count might forget


class Truth:
    """The sessions the generator made: their files, starts and outcomes."""

    def __init__(self):
        self.sessions = []  # [{"files": {name: bytes}, "start": "...Z", "outcome", "clean"}]

    def make(self, count):
        start = FIRST
        for number in range(count):
            last = number == count - 1  # the last one closes: every other one settles
            self.sessions.append(self.session(start, whole=last))
            start += datetime.timedelta(minutes=rng.choice((2, 5, 30)), seconds=rng.randrange(60))

    def session(self, start, whole):
        log = ENDED if rng.random() < 0.75 else NOT_FOUND
        lines = moved(log, start).splitlines(keepends=True)
        if not whole and rng.random() < 0.2:  # the handler gone before its end: cut short
            lines = lines[:rng.randrange(2, len(lines))]
        outcome = ("ended" if any(b"Received sessionend message" in l for l in lines) else
                   "not-found" if any(b"Failed to find the vistalyne window handle" in l
                                      for l in lines) else "unknown")
        clean = lines[-1][14:17] == b"306"
        cuts = sorted(rng.sample(range(2, len(lines)), min(len(lines) - 2, rng.choice((0, 1, 2)))))
        ways = [rng.choice(("rotated", "away")) for _ in cuts]
        # A file the log rotated out of holds a megabyte, or a day: the next begins seconds
        # later at least, never within the second its rotation notice was written.
        gaps = [rng.randrange(3, 40) for _ in cuts]
        files = split(lines, cuts, ways, gaps, sorted(rng.sample(range(10000), len(cuts) + 1)))
        return {"files": files, "start": start.strftime("%Y-%m-%dT%H:%M:%SZ"), "outcome": outcome,
                "clean": clean}

    def starts(self):
        return {s["start"] for s in self.sessions}


work = tempfile.mkdtemp()
if os.environ.get("VSH_MODEL_KEEP"):
    print("work folder kept:", work)
folder = os.path.join(work, "central", "kiosk")
os.makedirs(folder)
as_nobody = []
if os.geteuid() == 0:
    # Root reads every file whatever its mode: the report runs as nobody, so that a file without
    # its read right cannot be read, as on a kiosk a scanner holding it makes it.
    for path in (work, os.path.join(work, "central"), folder):
        os.chown(path, 65534, 65534)
    as_nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


def command(count):
    """The run of one of the two counts: "table" asks for a CSV, "plain" for none."""
    files = {n: os.path.join(work, f"{count}.{n}") for n in ("state", "prom", "jsonl", "csv")}
    extra = ["--csv", files["csv"]] if count == "table" else []
    return as_nobody + [report, "--jobs", "1", "--grace", str(GRACE), "--state", files["state"],
                        "--prom", files["prom"], "--jsonl", files["jsonl"]] + extra + [folder], files


COUNTS = ("table", "plain")
truth = Truth()
truth.make(max(6, steps // 8))
clock = int(datetime.datetime(2026, 12, 1).timestamp())
present = {}        # name in the folder -> (session number, the name the kiosk gave it)
away = []           # files not in the folder: (session number, the kiosk's name)
for number, session in enumerate(truth.sessions):
    away.extend((number, name) for name in session["files"])
last_counts = {count: {} for count in COUNTS}
late = set()        # sessions whose last file came after the grace: counted as they stood
named_runs = []     # runs that named a file they could not read, and failed
history = []


def put(number, name, as_name, new_time):
    path = os.path.join(folder, as_name)
    with open(path, "wb") as f:
        f.write(truth.sessions[number]["files"][name])
    if not new_time:  # as the kiosk left it: the time of its last line
        last = truth.sessions[number]["files"][name].splitlines()[-1][:13]
        stamp = datetime.datetime.strptime(last.decode(), "%y%m%d|%H%M%S").timestamp()
        os.utime(path, (stamp, stamp))
    present[as_name] = (number, name)


def month_may_pass():
    """Whether the clock may move on by a month: every session has all of its files in, or none,
    or all but its last. Those that lack their last file settle as they stand when the clock
    moves (their last file comes late, and joins them), and the sessions that do so are
    returned; their outcomes are what their lines showed then. None when the clock may not move:
    a session that lacks another file would be counted in parts."""
    late = []
    for number, session in enumerate(truth.sessions):
        there = {name for n, name in present.values() if n == number}
        written = list(session["files"])
        if len(there) in (0, len(written)):
            continue
        if there != set(written[:-1]):
            return None
        late.append(number)
    return late


def read_outputs(files):
    counters = {}
    if os.path.exists(files["prom"]):
        with open(files["prom"]) as f:
            for line in f:
                found = re.match(r'(\w+)\{folder="[^"]*"(?:,outcome="([\w-]+)")?\} (\d+)$', line)
                if found:
                    counters[found.group(2) or found.group(1)] = int(found.group(3))
    lines = []
    if os.path.exists(files["jsonl"]):
        with open(files["jsonl"], "rb") as f:
            lines = [json.loads(line) for line in f.read().split(b"\n")[:-1]]
    return counters, lines


OUTCOMES = ("ended", "no-reply", "kiosk-gone", "closed", "not-found", "send-failed",
            "windows-ended", "unknown")


def run(how="plain", unreadable=None):
    """Runs both counts (a killed run first, or two at once, as asked) and checks each against
    the truth. Returns what went wrong, or None."""
    global clock
    clock += STEP_SECONDS
    env = dict(os.environ, VSH_REPORT_NOW=str(clock))
    if unreadable:
        os.chmod(os.path.join(folder, unreadable), 0)
    problems = []
    for count in COUNTS:
        argv, files = command(count)
        if how == "killed":
            killed = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0, 0.03))
            killed.kill()
            killed.wait(timeout=60)
        if how == "two at once":
            both = [subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                    for _ in range(2)]
            codes = [p.wait(timeout=120) for p in both]
            why = b"".join(p.stderr.read() for p in both)
            for p in both:
                p.stderr.close()
            code = max(codes)
        else:
            done = subprocess.run(argv, env=env, capture_output=True, timeout=120)
            code, why = done.returncode, done.stderr
        problem = check(count, files, code, why, unreadable)
        if problem:
            problems.append(f"{count} count: {problem}")
    if unreadable:
        os.chmod(os.path.join(folder, unreadable), 0o644)
    return "; ".join(problems) or None


def check(count, files, code, why, unreadable=None):
    """What a run must leave whatever happened: only sessions that exist counted, none twice,
    no counter down. A run that met a file it cannot read names it, fails, and counts the rest:
    the file is read at a later run."""
    said = why.decode(errors="replace").strip()
    named = f"log file not read: {os.path.join(folder, unreadable or '')}: Permission denied " \
            "(the kept count reads it at a later run)"
    # Beside it, only outputs kept and the folder's own notes (a file found moved, say).
    if code == 1 and unreadable and named in said.splitlines() and \
            all(line == named or line.endswith(": not replaced, as not every log was read") or
                line.startswith(f"VistalyneLogReport: {folder}: ") for line in said.splitlines()):
        code = 0
        named_runs.append(count)
    if code != 0:
        return f"exit {code}: {said}"
    counters, lines = read_outputs(files)
    keys = [(o["folder"], o["start_utc"]) for o in lines]
    if len(set(keys)) != len(keys):
        return f"a session has two JSON lines: {sorted(k for k in keys if keys.count(k) > 1)}"
    stray = {start for _, start in keys} - truth.starts()
    if stray:
        return f"JSON lines of sessions that do not exist (parts of one counted apart?): {sorted(stray)}"
    total = sum(counters.get(o, 0) for o in OUTCOMES)
    if total != len(lines):
        return f"{total} sessions counted, {len(lines)} JSON lines"
    went_down = {k: (v, counters.get(k)) for k, v in last_counts[count].items()
                 if (k in OUTCOMES or k.endswith("_total")) and counters.get(k, 0) < v}
    if went_down:
        return f"counters went down: {went_down}"
    last_counts[count] = counters
    return None


def plain_csv():
    done = subprocess.run([report, "--jobs", "1", "--csv", os.path.join(work, "plain.csv"), folder],
                          capture_output=True, timeout=120)
    with open(os.path.join(work, "plain.csv"), "rb") as f:
        return f.read()


def final_check():
    """Every file in, the grace passed: each session counted once, as it ended, and one line each."""
    global clock
    for number, name in list(away):
        put(number, name, name, False)
    away.clear()
    problem = run()
    clock += GRACE + 1
    problem = problem or run()
    if problem:
        return problem
    want = {o: sum(1 for s in truth.sessions if s["outcome"] == o) for o in OUTCOMES}
    want_unclean = sum(1 for s in truth.sessions if not s["clean"])
    for count in COUNTS:
        counters, lines = read_outputs(command(count)[1])
        got = {o: counters.get(o, 0) for o in OUTCOMES}
        starts = sorted(o["start_utc"] for o in lines)
        by_start = {o["start_utc"]: o["outcome"] for o in lines}
        wrong = {s["start"]: (by_start.get(s["start"]), s["outcome"])
                 for number, s in enumerate(truth.sessions)
                 if by_start.get(s["start"]) != s["outcome"] and number not in late}
        if late:  # counted once all the same, whatever their lines showed then
            got, expected = sum(got.values()), sum(want.values())
        else:
            expected = want
        if (got != expected or starts != sorted(truth.starts()) or wrong or
                (counters.get("vistalyne_unclean_shutdowns_total", 0) != want_unclean and
                 not late) or counters.get("vistalyne_sessions_open", 0) != 0):
            return (f"{count} count at the end: by outcome {got}, the truth {want}; "
                    f"{len(lines)} JSON lines for {len(truth.sessions)} sessions; "
                    f"outcomes that differ (counted, true): {wrong}; unclean "
                    f"{counters.get('vistalyne_unclean_shutdowns_total', 0)} of {want_unclean}; "
                    f"open {counters.get('vistalyne_sessions_open', 0)}")
    with open(command("table")[1]["csv"], "rb") as f:
        table = f.read()
    if table != plain_csv():
        return "the table of the count differs from the table of a run without a state"
    return None


def step():
    """One step of the history: what it did, and what went wrong, if anything."""
    global clock
    kind = rng.choices(["copy", "remove", "put back", "rename", "run", "unreadable", "killed",
                        "two at once", "month", "late"], [30, 8, 8, 5, 20, 4, 4, 3, 2, 2])[0]
    if kind == "late":
        # A session's files in but its last, which a copier brings after the grace is over.
        number = rng.randrange(len(truth.sessions))
        written = list(truth.sessions[number]["files"])
        if len(written) < 2:
            return "run", run()
        for as_name, (n, name) in list(present.items()):
            if n == number and name == written[-1]:
                os.remove(os.path.join(folder, as_name))
                away.append(present.pop(as_name))
        for name in written[:-1]:
            if (number, name) in away:
                away.remove((number, name))
                put(number, name, name, False)
        run()
        kind = "month"
    if kind in ("copy", "put back") and away:
        # A copier walking names brings a session's files in the order they were written, but
        # the sessions in any order; one putting files back brings any.
        if kind == "copy":
            number = rng.choice([n for n, _ in away])
            name = sorted(m for n, m in away if n == number)[0]
        else:
            number, name = rng.choice(away)
        away.remove((number, name))
        new_time = rng.random() < 0.3
        put(number, name, name, new_time)
        return f"{kind} {name}{' with a new time' if new_time else ''}", None
    if kind == "remove" and present:
        as_name = rng.choice(sorted(present))
        os.remove(os.path.join(folder, as_name))
        away.append(present.pop(as_name))
        return f"remove {as_name}", None
    if kind == "rename" and present:
        as_name = rng.choice(sorted(present))
        beside = rng.random() < 0.4  # a copy beside the file it was made from: the same session
        number, name = present[as_name] if beside else present.pop(as_name)
        if not beside:
            os.remove(os.path.join(folder, as_name))
        renamed = name[:-4] + f" copy {rng.randrange(1000)}.log"
        put(number, name, renamed, rng.random() < 0.5)
        return f"{'copy' if beside else 'rename'} {as_name} to {renamed}", None
    if kind == "unreadable" and present:
        as_name = rng.choice(sorted(present))
        return f"run with {as_name} unreadable", run(unreadable=as_name)
    if kind in ("killed", "two at once"):
        return kind, run(kind)
    late_now = month_may_pass() if kind == "month" else None
    if late_now is not None:
        clock += MONTH
        late.update(late_now)
        return "the clock moves on by a month", run()
    return "run", run()


print(f"seed {seed}: replay with VSH_MODEL_SEED={seed}; {steps} steps")
failure = None
try:
    run()  # the counts begin on the empty folder: every session is new to them
    for number in range(steps):
        did, failure = step()
        history.append(did)
        if failure:
            break
    if not failure:
        history.append("every file in, then the grace time passed")
        failure = final_check()
finally:
    if not os.environ.get("VSH_MODEL_KEEP"):
        shutil.rmtree(work, ignore_errors=True)
runs = sum(1 for h in history if not h.startswith(("copy", "remove", "put back", "rename")))
if failure:
    print(f"FAILED at step {len(history)} ({history[-1]}): {failure}")
    print("the steps before it:\n  " + "\n  ".join(history[-30:]))
    print(f"replay with VSH_MODEL_SEED={seed}")
    sys.exit(1)
files = sum(len(s["files"]) for s in truth.sessions)
print(f"{len(history)} steps, {runs} runs of each count, {len(truth.sessions)} sessions in {files} "
      f"files, {history.count('the clock moves on by a month')} months passed, {len(late)} sessions "
      f"whose last file came late, {len(named_runs)} runs that named a file they could not read: "
      "every session counted once, as it ended, with one JSON line each")
