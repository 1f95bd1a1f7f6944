"""Files the end-to-end tests read: the simulator's playlist dump and files that may not exist yet."""
import os


def read_playlist(folder):
    """The rows of the simulator's playlist.tsv (written by `feed_simulator --dump`) as dicts."""
    with open(os.path.join(folder, "playlist.tsv"), encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        return [dict(zip(header, line.rstrip("\n").split("\t"))) for line in f]


def read_file(path):
    """The bytes of `path`, or None when it cannot be read (yet)."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None
