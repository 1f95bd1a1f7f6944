"""The environment that preloads a shim library into a program started by a test."""
import os


def preloaded(shim, **more):
    """LD_PRELOAD splits its list at spaces as well as colons: a shim in a clone whose folder has a
    space in its path ("~/Booth Viewer") would not load, and the fault it makes would not happen.
    The loader is given the shim's bare name and finds it through LD_LIBRARY_PATH, which splits at
    colons only."""
    folder, name = os.path.split(os.path.abspath(shim))
    return dict(more, LD_PRELOAD=name, LD_LIBRARY_PATH=folder)
