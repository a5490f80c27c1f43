#!/usr/bin/env python3
"""The report never writes through a link, and reads no log through one.
    links_test.py REPORT_PROGRAM CORPUS_FOLDER
For each path the report writes (each output, the JSON Lines it appends, the state, its lock,
its journal, the pending lines, written or read back), a link is planted there in turn, to a
file and to a folder: the run must fail, name the path, and leave what the link points to as
it was, byte for byte, and copied nowhere.
Then a kiosk folder with log files that are links (to a file elsewhere, to a folder, to
nothing): none is read or counted, each is said once, and the run still succeeds.
Native only: it makes POSIX links, which a run under Wine does not see as Windows would."""
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile

report, corpus = sys.argv[1], sys.argv[2]
OWN = os.path.join(corpus, "Session.OneSessionRunsFromStartToSessionEndWithTheExactLog")
ELSEWHERE = os.path.join(corpus, "Session.AbsentKioskEndsWithExitCodeOneAfterFiveSeconds")
TARGET_BYTES = b"a file of somebody else's\r\n\x00 left as it is\n"
failures = 0


def fail(what):
    global failures
    failures += 1
    print("FAIL: " + what)


def run(work, args):
    done = subprocess.run([report] + args, cwd=work, capture_output=True, timeout=120)
    return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace")


def logs_of(folder):
    return sorted(n for n in os.listdir(folder) if n.endswith(".log"))


def snapshot(path):
    """What a link's target holds: a file's bytes, or a folder's names and their bytes."""
    if os.path.isdir(path):
        return {n: snapshot(os.path.join(path, n)) for n in sorted(os.listdir(path))}
    with open(path, "rb") as f:
        return f.read()


def a_state(work, state):
    """A kept count made by a run that succeeds: a later run opens it, and its journal."""
    code, _, err = run(work, ["--state", state, "kiosk"])
    if code != 0:
        fail("the run that makes a state failed: " + err)


def a_state_gone(work, state):
    """A kept count whose file is then taken away, for a link to stand in its place."""
    a_state(work, state)
    os.replace(os.path.join(work, state), os.path.join(work, state + ".kept"))


def lines_pending(work, state):
    """A run killed after its state named lines to append to s.jsonl, before it appended them:
    the next run reads them back from the pending file."""
    code, _, err = run(work, ["--state", state, "--jsonl", "s.jsonl", "kiosk"])
    if code != 0:
        fail("the run that makes a state failed: " + err)
    db = sqlite3.connect(os.path.join(work, state))
    db.execute("INSERT INTO pending_lines VALUES (?, ?)",
               (os.path.getsize(os.path.join(work, "s.jsonl")), len(TARGET_BYTES)))
    db.commit()
    db.close()


# Where the link goes, the run's arguments, and what must be there before (a state kept).
WRITTEN = [
    ("out.csv", ["--csv", "out.csv"], None),
    ("out.jsonl", ["--jsonl", "out.jsonl"], None),
    ("s.jsonl", ["--state", "st", "--jsonl", "s.jsonl"], None),
    ("kiosks.csv", ["--kiosks-csv", "kiosks.csv"], None),
    ("m.prom", ["--prom", "m.prom"], None),
    ("page.html", ["--html", "page.html"], None),
    ("st", ["--state", "st"], None),
    ("st", ["--state", "st"], a_state_gone),
    ("st.lock", ["--state", "st"], None),
    ("m.prom.state.lock", ["--prom", "m.prom"], None),
    ("st-journal", ["--state", "st"], a_state),
    ("s.jsonl.pending", ["--state", "st", "--jsonl", "s.jsonl"], None),
    ("s.jsonl.pending", ["--state", "st", "--jsonl", "s.jsonl"], lines_pending),  # read back
]


def plant_and_run(base, at, args, before, kind):
    case = "%s (%s), link to a %s" % (at, " ".join(args), kind)
    work = tempfile.mkdtemp(dir=base)
    shutil.copytree(OWN, os.path.join(work, "kiosk"))
    target = os.path.join(work, "target")
    if kind == "file":
        with open(target, "wb") as f:
            f.write(TARGET_BYTES)
    else:
        os.mkdir(target)
        with open(os.path.join(target, "inside"), "wb") as f:
            f.write(TARGET_BYTES)
    if before:
        before(work, args[args.index("--state") + 1])
    was = snapshot(target)
    link = os.path.join(work, at)
    os.symlink(target, link)
    code, _, err = run(work, args + ["kiosk"])
    if code == 0:
        fail(case + ": the run succeeded")
    if at + ": is a link" not in err:
        fail(case + ": the message does not name the link as such: " + err.strip())
    if snapshot(target) != was:
        fail(case + ": the target was changed")
    for folder, _, names in os.walk(work):
        for name in names:
            path = os.path.join(folder, name)
            if not os.path.islink(path) and not path.startswith(target) and \
                    TARGET_BYTES in snapshot(path):
                fail(case + ": the target was read through the link into " + name)
    if not os.path.islink(link) or os.readlink(link) != target:
        fail(case + ": the link itself was replaced or taken away")
    print("ok: %s: %s" % (case, err.strip().splitlines()[-1] if err.strip() else ""))


# Where a file is appended to or read back in place (a file replaced is renamed over, which
# takes the name away from another file, never writes it): another name of a file elsewhere.
HARD_LINKED = [
    ("s.jsonl", ["--state", "st", "--jsonl", "s.jsonl"], None),
    ("s.jsonl.pending", ["--state", "st", "--jsonl", "s.jsonl"], lines_pending),
]


def hard_link_and_run(base, at, args, before):
    case = "%s (%s), another name of a file" % (at, " ".join(args))
    work = tempfile.mkdtemp(dir=base)
    shutil.copytree(OWN, os.path.join(work, "kiosk"))
    target = os.path.join(work, "target")
    with open(target, "wb") as f:
        f.write(TARGET_BYTES)
    if before:
        before(work, args[args.index("--state") + 1])
    link = os.path.join(work, at)
    if os.path.exists(link):
        os.remove(link)
    os.link(target, link)
    code, _, err = run(work, args + ["kiosk"])
    if code == 0:
        fail(case + ": the run succeeded")
    if at + ": has other names" not in err:
        fail(case + ": the message does not name the file as such: " + err.strip())
    if snapshot(target) != TARGET_BYTES:
        fail(case + ": the file was changed")
    print("ok: %s: %s" % (case, err.strip().splitlines()[-1] if err.strip() else ""))


def links_in_a_kiosk_folder(base):
    """Log files that are links are not read, counted or followed; each is said once."""
    work = tempfile.mkdtemp(dir=base)
    kiosk = os.path.join(work, "kiosk")
    shutil.copytree(OWN, kiosk)
    outside = os.path.join(work, "outside")
    shutil.copytree(ELSEWHERE, outside)
    code, alone, err = run(work, ["--csv", "-", "kiosk"])
    if code != 0:
        fail("the kiosk alone was not read: " + err)
    _, theirs, _ = run(work, ["--csv", "-", "outside"])
    if len(theirs.splitlines()) < 2:
        fail("the logs outside hold no session: the check below could not fail")
    links = {"elsewhere.log": os.path.join(outside, logs_of(outside)[0]),
             "folder.log": outside, "nothing.log": os.path.join(work, "gone")}
    for name, to in links.items():
        os.symlink(to, os.path.join(kiosk, name))
    for extra in ([], ["--jobs", "1"], ["--state", "st"]):
        code, shown, err = run(work, ["--csv", "-"] + extra + ["kiosk"])
        case = "log files that are links" + (" with " + " ".join(extra) if extra else "")
        if code != 0:
            fail(case + ": the run failed: " + err)
        if shown != alone:
            fail(case + ": the sessions differ from the kiosk's own:\n%s\n%s" % (shown, alone))
        for name in links:
            said = err.count(os.path.join("kiosk", name) + ": is a link")
            if said != 1:
                fail("%s: %s said %d times: %s" % (case, name, said, err))
        print("ok: " + case)


def main():
    if os.environ.get("VSH_REPORT_UNDER"):
        print("FAIL: links_test.py plays natively only (POSIX links)")
        return 1
    base = tempfile.mkdtemp(prefix="vsh-links-")
    try:
        for at, args, before in WRITTEN:
            for kind in ("file", "folder"):
                plant_and_run(base, at, args, before, kind)
        for at, args, before in HARD_LINKED:
            hard_link_and_run(base, at, args, before)
        links_in_a_kiosk_folder(base)
    finally:
        shutil.rmtree(base, ignore_errors=True)
    print("%d failures" % failures)
    return 1 if failures else 0


sys.exit(main())
