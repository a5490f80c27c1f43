"""Real logs of the session handler from the corpus, moved in time, for the tests that play a
kiosk's life against the report's kept count."""
import datetime
import os

ACTIVE = b"delaying application shutdown|\r\n"  # the end of a session's opening, confirmed


def template(corpus, name):
    """The first log file the corpus keeps of a test of that name."""
    folder = os.path.join(corpus, name)
    with open(os.path.join(folder, sorted(os.listdir(folder))[0]), "rb") as f:
        return f.read()


def moved(log, start):
    """The session's lines moved to start, each as far after it as it was after the first."""
    stamp = lambda line: datetime.datetime.strptime(line[:13].decode(), "%y%m%d|%H%M%S")
    first = stamp(log)
    return b"".join((start + (stamp(line) - first)).strftime("%y%m%d|%H%M%S").encode() +
                    line[13:] for line in log.splitlines(keepends=True))
