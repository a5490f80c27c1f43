"""Real logs of the session handler from the corpus, moved in time and split into files as the
handler splits them, for the tests that play a kiosk's life against the report's kept count."""
import datetime
import os

ACTIVE = b"delaying application shutdown|\r\n"  # the end of a session's opening, confirmed
ROTATION = b"|306|Log file too big, Creating New Log File. Shutting down this log file|\r\n"
NEXT_BANNER = (b"|305|Starting next UTC logfile with limit of 1024k per file and starting a new "
               b"one each day[VistalyneSessionHandler.exe|V1.0.0.2] [Session ID: 1]|\r\n")
MISSING = b"|305|Starting new file from missing previous (log file copied out)|\r\n"
STAMP = "%y%m%d|%H%M%S"


def template(corpus, name):
    """The first log file the corpus keeps of a test of that name."""
    folder = os.path.join(corpus, name)
    with open(os.path.join(folder, sorted(os.listdir(folder))[0]), "rb") as f:
        return f.read()


def moved(log, start):
    """The session's lines moved to start, each as far after it as it was after the first."""
    stamp = lambda line: datetime.datetime.strptime(line[:13].decode(), STAMP)
    first = stamp(log)
    return b"".join((start + (stamp(line) - first)).strftime(STAMP).encode() +
                    line[13:] for line in log.splitlines(keepends=True))


def file_name(opened, suffix):
    """The name the handler gives a file it opened then: the suffix is its tick remainder."""
    return opened.strftime("VistalyneSessionHandler.exe %d-%m-%Y %H-%M-%S-") + f"{suffix:04d}.log"


def split(lines, cuts, ways, gaps, suffixes):
    """A session's lines as the handler writes them into files: cut before each line number of
    cuts, where its log rotated ("rotated": a notice ends a file, the next begins with a banner)
    or its file was taken away ("away": the next begins with the missing-file notice). Each
    later file's lines come gaps[i] seconds later (a rotated file holds a megabyte, or a day).
    Returns {name: bytes} in the order they were written."""
    lines = list(lines)
    parts = [lines[a:b] for a, b in zip([0] + cuts, cuts + [len(lines)])]
    for number, gap in zip(range(1, len(parts)), gaps):
        for rest in parts[number:]:
            rest[:] = [moved(line, datetime.datetime.strptime(line[:13].decode(), STAMP) +
                             datetime.timedelta(seconds=gap)) for line in rest]
    for number, way in zip(range(1, len(parts)), ways):
        if way == "rotated":  # the next file begins as the last ended
            stamp = parts[number - 1][-1][:13]
            parts[number - 1].append(stamp + ROTATION)
            parts[number].insert(0, stamp + NEXT_BANNER)
        else:
            stamp = parts[number][0][:13]
            parts[number][0:0] = [stamp + MISSING, stamp + NEXT_BANNER]
    files = {}
    for part, suffix in zip(parts, suffixes):
        opened = datetime.datetime.strptime(part[0][:13].decode(), STAMP)
        files[file_name(opened, suffix)] = b"".join(part)
    return files
