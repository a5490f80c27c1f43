#!/usr/bin/env python3
"""The kept count against a model, through a seeded history. A kiosk writes sessions; a copier
brings its log files into the folder the report reads, in any order, again and again; files
are removed, put back, cut back and unreadable for a run; the state is damaged, deleted or
unreadable; runs are killed and run two at once. A small model says what must have been
counted; after every run the counters, the open gauge and the JSON Lines are checked against it.
Then sessions spread over several files (the log rotated, or a file taken away, or the handler
gone mid-session) arrive in any order and some go away again: a run that reads only what is new
must count exactly as one that joins every file again.
    model_test.py REPORT_PROGRAM CORPUS_FOLDER
VSH_MODEL_STEPS sets the steps (300); VSH_MODEL_SEED replays a history, as a failure prints."""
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

from kiosk_logs import ACTIVE, moved, template

report, corpus = sys.argv[1], sys.argv[2]
steps = int(os.environ.get("VSH_MODEL_STEPS", "300"))
seed = int(os.environ.get("VSH_MODEL_SEED") or random.SystemRandom().randrange(1 << 32))
rng = random.Random(seed)


ENDED = template(corpus, "Session.OneSessionRunsFromStartToSessionEndWithTheExactLog")
NOT_FOUND = template(corpus, "Session.AbsentKioskEndsWithExitCodeOneAfterFiveSeconds")
# Across a month's end: the handler's names begin with the day, so a copier walking names
# brings 01-12 before 30-11.
FIRST = datetime.datetime(2026, 11, 30, 20, 0, 0)



def facts(view):
    """What the report makes of one file: its start and last second, closed, outcome, clean."""
    lines = view.splitlines()
    second = lambda line: datetime.datetime.strptime(line[:13].decode(), "%y%m%d|%H%M%S")
    last = lines[-1]
    closed = last[14:17] in (b"306", b"307")
    outcome = ("ended" if b"Received sessionend message" in view else
               "not-found" if b"Failed to find the vistalyne window handle" in view else "unknown")
    return second(lines[0]), second(last), closed, outcome, b"Destroy Method Called" in last


class Kiosk:
    """The kiosk's own logs: what it wrote so far, session by session."""

    def __init__(self):
        self.sessions = {}  # name -> [full bytes, bytes written so far]
        self.next_start = FIRST

    def new(self):
        start = self.next_start + datetime.timedelta(seconds=rng.randrange(60))
        self.next_start += datetime.timedelta(minutes=rng.choice((3, 7, 20)))
        log = moved(ENDED if rng.random() < 0.75 else NOT_FOUND, start)
        name = start.strftime("VistalyneSessionHandler.exe %d-%m-%Y %H-%M-%S-0000.log")
        written = log[:log.index(ACTIVE) + len(ACTIVE)] if ACTIVE in log and rng.random() < 0.5 else log
        self.sessions[name] = [log, written]
        return name

    def open_ones(self):
        return [n for n, (log, written) in self.sessions.items() if written != log]


class Model:
    """What the report must have counted: one count at a time, each settled session once."""

    def __init__(self):
        self.new_count()
        self.emitted = set()  # sessions ever written to the JSON Lines

    def new_count(self):
        self.counted = {}   # name -> (outcome, clean), counted by this count
        self.seen = set()   # settled when this count began: taken as seen
        self.known = {}     # name -> the view the count holds of a file present at its last run
        self.fresh = True

    def run(self, folder, unreadable):
        views = {}
        for name, now in folder.items():
            finished = name in self.known and (name in self.counted or name in self.seen)
            if finished:
                views[name] = self.known[name]  # changes no more: not even asked about
            elif name in unreadable:
                if name in self.known:
                    views[name] = self.known[name]
            else:
                views[name] = now
        told = {name: facts(view) for name, view in views.items()}
        order = sorted(told, key=lambda n: (told[n][0], n))
        settled = set()
        for i, name in enumerate(order):
            later = [told[n][0] for n in order[i + 1:]]
            if told[name][2] or (later and max(later) >= told[name][1]):
                settled.add(name)
        if self.fresh:
            self.seen = set(settled)
            self.emitted |= settled
            self.fresh = False
        for name in settled - self.seen - set(self.counted):
            self.counted[name] = told[name][3:]
            self.emitted.add(name)
        self.known = views
        self.open = len(views) - len(settled)

    def expected(self):
        outcomes = [o for o, _ in self.counted.values()]
        unclean = sum(1 for _, clean in self.counted.values() if not clean)
        return (outcomes.count("ended"), outcomes.count("not-found"), outcomes.count("unknown"),
                unclean, self.open, len(self.emitted))


work = tempfile.mkdtemp()
folder_path = os.path.join(work, "central", "kiosk")
os.makedirs(folder_path)
state, prom, jsonl = (os.path.join(work, n) for n in ("count.state", "m.prom", "s.jsonl"))
COMMAND = [report, "--jobs", "1", "--state", state, "--prom", prom, "--jsonl", jsonl, folder_path]
if os.geteuid() == 0:
    # Root reads every file whatever its mode: the report runs as nobody, so that a file or a
    # state without its read right cannot be read, as on a kiosk an antivirus scan holds it.
    for path in (work, os.path.join(work, "central"), folder_path):
        os.chown(path, 65534, 65534)
        os.chmod(path, 0o755)
    COMMAND = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + COMMAND
kiosk, model = Kiosk(), Model()
folder = {}  # what the copier has put in the folder: name -> bytes
history = []


def put(name, data):
    with open(os.path.join(folder_path, name), "wb") as f:
        f.write(data)
    folder[name] = data


def observed():
    values = {}
    if os.path.exists(prom):
        with open(prom) as f:
            for line in f:
                found = re.match(r'(\w+)\{folder="[^"]*"(?:,outcome="([\w-]+)")?\} (\d+)$', line)
                if found:
                    values[found.group(2) or found.group(1)] = int(found.group(3))
    lines = []
    if os.path.exists(jsonl):
        with open(jsonl, "rb") as f:
            lines = [json.loads(line) for line in f.read().split(b"\n")[:-1]]
    keys = {(o["folder"], o["start_utc"]) for o in lines}
    return (values.get("ended", 0), values.get("not-found", 0), values.get("unknown", 0),
            values.get("vistalyne_unclean_shutdowns_total", 0),
            values.get("vistalyne_sessions_open", 0), len(lines)), len(keys) == len(lines)


def checked_run(how, unreadable=()):
    """Runs the report (and first a killed one, or two at once), then checks it against the model."""
    for name in unreadable:  # listed, but cannot be opened for this run
        os.chmod(os.path.join(folder_path, name), 0)
    if how == "killed first":
        killed = subprocess.Popen(COMMAND, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(rng.uniform(0, 0.05))
        killed.kill()
        killed.wait(timeout=60)
    if how == "two at once":
        both = [subprocess.Popen(COMMAND, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                for _ in range(2)]
        codes = [p.wait(timeout=120) for p in both]
        why = b"".join(p.stderr.read() for p in both)
        code = max(codes)
    else:
        done = subprocess.run(COMMAND, capture_output=True, timeout=120)
        code, why = done.returncode, done.stderr
    for name in unreadable:
        os.chmod(os.path.join(folder_path, name), 0o644)
    model.run(folder, set(unreadable))
    got, unique = observed()
    want = model.expected()
    if code != 0 or got != want or not unique:
        return (f"exit {code}; (ended, not-found, unknown, unclean, open, JSON Lines) "
                f"{got}, the model says {want}; JSON Lines each session once: {unique}; "
                f"{why.decode(errors='replace').strip()}")
    return None


def failing_run_changes_nothing(make_unreadable, undo):
    before = [open(p, "rb").read() if os.path.exists(p) else None for p in (state, prom, jsonl)]
    make_unreadable()
    done = subprocess.run(COMMAND, capture_output=True, timeout=120)
    undo()
    after = [open(p, "rb").read() if os.path.exists(p) else None for p in (state, prom, jsonl)]
    if done.returncode != 1 or after != before:
        return f"exit {done.returncode}, files changed: {after != before}"
    return None


def unreadable_state():
    os.chmod(state, 0)


def readable_state():
    os.chmod(state, 0o644)


def damage():
    with open(state, "rb") as f:
        text = f.read()
    how = rng.choice(("flip", "cut", "empty"))
    text = {"flip": text[:30] + bytes([text[30] ^ 1]) + text[31:], "cut": text[:len(text) // 2],
            "empty": b""}[how]
    with open(state, "wb") as f:
        f.write(text)
    return how


def step():
    """One step of the history: what it did, and what went wrong, if anything."""
    kind = rng.choices(["new", "end", "copy", "remove", "cut back", "run", "unreadable file",
                        "killed", "two at once", "damage state", "delete state",
                        "unreadable state"],
                       [14, 8, 30, 5, 3, 14, 4, 4, 3, 2, 2, 2])[0]
    if kind == "new" or not kiosk.sessions:
        return "new " + kiosk.new(), None
    if kind == "end" and kiosk.open_ones():
        name = rng.choice(kiosk.open_ones())
        kiosk.sessions[name][1] = kiosk.sessions[name][0]
        return "end " + name, None
    if kind == "copy" or not folder:
        name = rng.choice(sorted(kiosk.sessions))
        put(name, kiosk.sessions[name][1])
        return "copy " + name, None
    if kind == "remove":
        name = rng.choice(sorted(folder))
        os.remove(os.path.join(folder_path, name))
        del folder[name]
        return "remove " + name, None
    if kind == "cut back":  # a copy begun again: some whole lines of it, the banner at least
        name = rng.choice(sorted(folder))
        lines = folder[name].splitlines(keepends=True)
        put(name, b"".join(lines[:rng.randrange(1, len(lines) + 1)]))
        return "cut back " + name, None
    if kind == "unreadable file":
        name = rng.choice(sorted(folder))
        return "run with unreadable " + name, checked_run("plain", [name])
    if kind in ("killed", "two at once"):
        return kind, checked_run("killed first" if kind == "killed" else "two at once")
    if kind in ("damage state", "delete state", "unreadable state") and os.path.exists(state):
        if kind == "unreadable state":
            return kind, failing_run_changes_nothing(unreadable_state, readable_state)
        what = damage() if kind == "damage state" else os.remove(state)
        model.new_count()
        return f"{kind} {what or ''}".strip(), checked_run("plain")
    return "run", checked_run("plain")


ROTATION = b"|306|Log file too big, Creating New Log File. Shutting down this log file|\r\n"
NEXT_BANNER = (b"|305|Starting next UTC logfile with limit of 1024k per file and starting a new "
               b"one each day[VistalyneSessionHandler.exe|V1.0.0.2] [Session ID: 1]|\r\n")
MISSING = b"|305|Starting new file from missing previous (log file copied out)|\r\n"


def spread_files(start):
    """One session's files, by name: its lines split where the log rotated or its file was taken
    away, and cut short where the handler was gone before its end."""
    lines = moved(ENDED if rng.random() < 0.75 else NOT_FOUND, start).splitlines(keepends=True)
    if rng.random() < 0.25:
        lines = lines[:rng.randrange(2, len(lines))]
    cuts = sorted(rng.sample(range(1, len(lines)), min(len(lines) - 1, rng.choice((0, 1, 1, 2)))))
    parts = [lines[a:b] for a, b in zip([0] + cuts, cuts + [len(lines)])]
    files = {}
    suffixes = sorted(rng.sample(range(10000), len(parts)))  # in the order the handler made them
    for number, part in enumerate(parts):
        if number > 0 and rng.random() < 0.5:  # rotated: the next file begins as the last ended
            stamp = parts[number - 1][-1][:13]
            parts[number - 1].append(stamp + ROTATION)
            part.insert(0, stamp + NEXT_BANNER)
        elif number > 0:
            stamp = part[0][:13]
            part[0:0] = [stamp + MISSING, stamp + NEXT_BANNER]
    for part, suffix in zip(parts, suffixes):
        opened = datetime.datetime.strptime(part[0][:13].decode(), "%y%m%d|%H%M%S")
        name = opened.strftime("VistalyneSessionHandler.exe %d-%m-%Y %H-%M-%S-") + f"{suffix:04d}.log"
        files[name] = part
    return {name: b"".join(part) for name, part in files.items()}


def counters(path):
    with open(path) as f:
        return sorted(line for line in f if line.startswith("vistalyne_")
                      and not line.startswith("vistalyne_count_start"))


def spread_history():
    """Two counts over one folder: one run with a table, which joins every file's run again,
    and one without, which reads only the files a new one can join. None on success."""
    spread = os.path.join(work, "central", "spread")
    os.makedirs(spread)
    if os.geteuid() == 0:
        os.chown(spread, 65534, 65534)
    # Each session's files waiting to come, in the order they were written; and those in.
    waiting, present, logs, start = [], [], {}, FIRST
    for _ in range(max(10, steps // 6)):
        files = spread_files(start)
        logs.update(files)
        waiting.append(list(files))
        present.append([])
        start += datetime.timedelta(minutes=rng.choice((2, 5, 30)))
    commands = {how: COMMAND[:-1] + ["--state", os.path.join(work, how + ".state"), "--prom",
                                     os.path.join(work, how + ".prom"), "--jsonl",
                                     os.path.join(work, how + ".jsonl"), spread] + extra
                for how, extra in (("new", []), ("all", ["--csv", os.path.join(work, "t.csv")]))}
    for command in commands.values():  # the counts begin on the empty folder: all is new to them
        subprocess.run(command, capture_output=True, timeout=120, check=True)
    while any(waiting):
        # A copier walks names: each session's files come in the order they were written, the
        # sessions in any order. A session's files, or its first alone, may be removed, and are
        # put back later.
        if rng.random() < 0.1 and any(present):
            number = rng.choice([n for n, names in enumerate(present) if names])
            removed = present[number][:rng.choice((1, len(present[number])))]
            for name in removed:
                os.remove(os.path.join(spread, name))
                history.append("spread: remove " + name)
            waiting[number][0:0], present[number] = removed, present[number][len(removed):]
        for number in rng.sample([n for n, names in enumerate(waiting) if names],
                                 min(sum(1 for names in waiting if names), rng.randrange(1, 5))):
            name = waiting[number].pop(0)
            with open(os.path.join(spread, name), "wb") as f:
                f.write(logs[name])
            present[number].append(name)
            history.append("spread: copy " + name)
        done = {how: subprocess.run(command, capture_output=True, timeout=120)
                for how, command in commands.items()}
        history.append("spread: run")
        got = {how: counters(os.path.join(work, how + ".prom")) for how in done}
        if any(d.returncode != 0 for d in done.values()) or got["new"] != got["all"]:
            differ = set(got["new"]) ^ set(got["all"])
            return (f"exit {[d.returncode for d in done.values()]}; the counters that differ "
                    f"(reading what is new, joining all): {sorted(differ)}")
    lines = {}
    for how in commands:
        with open(os.path.join(work, how + ".jsonl"), "rb") as f:
            lines[how] = sorted(f.read().split(b"\n")[:-1])
    if lines["new"] != lines["all"]:
        return "the JSON Lines differ"
    # Every file is in: each session the folder holds now was counted once, whatever went before.
    plain = subprocess.run([report, spread], capture_output=True, timeout=120).stdout
    settled = int(re.search(rb"^Sessions: *(\d+)", plain, re.M).group(1))
    total = sum(int(line.rsplit(" ", 1)[1]) for line in got["new"]
                if line.startswith("vistalyne_sessions_total{"))
    if total != settled or len(lines["new"]) != settled:
        return (f"{total} sessions counted and {len(lines['new'])} JSON Lines, where the folder "
                f"holds {settled} settled ones")
    return None


print(f"seed {seed}: replay with VSH_MODEL_SEED={seed}; {steps} steps")
failure = None
try:
    for number in range(steps):
        did, failure = step()
        history.append(did)
        if failure:
            break
    if not failure:
        failure = spread_history()
finally:
    shutil.rmtree(work, ignore_errors=True)
runs = sum(1 for h in history if not h.startswith(("new", "end", "copy", "remove", "cut", "spread")))
spread_runs = history.count("spread: run")
if failure:
    print(f"FAILED at step {len(history)} ({history[-1]}): {failure}")
    print("the steps before it:\n  " + "\n  ".join(history[-25:]))
    print(f"replay with VSH_MODEL_SEED={seed}")
    sys.exit(1)
print(f"{len(history)} steps, {runs} runs of the report, {len(kiosk.sessions)} sessions, "
      f"{len(model.emitted)} in the JSON Lines: every count as the model says; {spread_runs} runs "
      f"over sessions spread across files: reading what is new counts as joining all")
