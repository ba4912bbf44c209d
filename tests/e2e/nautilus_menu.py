# The right-click menu that Nautilus would show for a selection, read from a rendered extension
# file the way Nautilus loads it: through the Nautilus typelib of python3-nautilus, with file
# records standing in for Nautilus's own. Prints one line per entry ("Convert to/", "Convert
# to/JPG", "Crop"); with --activate CAPTION-PATH it activates that entry as a click does, which
# starts its command, and then waits until the started command has written --until (if given).
#
#   python3 nautilus_menu.py EXTENSION [--activate 'Convert to/JPG'] [--until FILE] FILE...
import argparse
import importlib.util
import os
import sys
import time

import gi

gi.require_version('Nautilus', '4.0')
from gi.repository import Gio, Nautilus  # noqa: E402


class FileRecord:
    """What an extension may ask of Nautilus's file records."""

    def __init__(self, path):
        self.path = path

    def get_location(self):
        return Gio.File.new_for_path(self.path)

    def is_directory(self):
        return os.path.isdir(self.path)


def entries(items, prefix=''):
    for item in items:
        caption = prefix + item.props.label
        submenu = item.props.menu
        if submenu is None:
            yield caption, item
            continue
        yield caption + '/', item
        yield from entries(submenu.get_items(), caption + '/')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('extension')
    parser.add_argument('--activate')
    parser.add_argument('--until')
    parser.add_argument('files', nargs='*')
    given = parser.parse_args()
    spec = importlib.util.spec_from_file_location('vextrel_extension', given.extension)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    providers = [value for value in vars(module).values()
                 if isinstance(value, type) and issubclass(value, Nautilus.MenuProvider) and value is not Nautilus.MenuProvider]
    if len(providers) != 1:
        sys.exit('expected one menu provider, found %d' % len(providers))
    items = providers[0]().get_file_items([FileRecord(path) for path in given.files])
    found = list(entries(items))
    for caption, _ in found:
        print(caption)
    if given.activate:
        chosen = [item for caption, item in found if caption == given.activate]
        if len(chosen) != 1:
            sys.exit('no entry %r' % given.activate)
        chosen[0].activate()
        deadline = time.monotonic() + 60
        while given.until and not os.path.exists(given.until) and time.monotonic() < deadline:
            time.sleep(0.05)


main()
