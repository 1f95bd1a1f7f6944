"""Where the program keeps its files under a HOME (the tests always give it a temporary one)."""
import os
import sys

SETTINGS_FILE = "settings_lite.json"


def support_folder(home):
    """The program's application-data folder under `home`: the settings file and the cache folder."""
    return os.path.join(home, ".config", "Application Support", "ZorvaneViewer")


def settings_path(home):
    return os.path.join(support_folder(home), SETTINGS_FILE)


def cache_folder(home):
    return os.path.join(support_folder(home), "cache")


if __name__ == "__main__":
    # For the scripts: prints the application-data folder under the HOME given.
    print(support_folder(sys.argv[1]))
