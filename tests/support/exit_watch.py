#!/usr/bin/env python3
"""Runs a program and records how it ended, for the end-to-end harness.

  exit_watch.py STATUS-FILE PROGRAM [ARGS...]

WebKitWebDriver starts this in place of the program and reaps it, so the harness could not
otherwise tell a crash from a normal end. The program runs as a child with the same
environment, standard streams and arguments; SIGTERM, SIGINT and SIGHUP sent to this process
are passed on to it. When it ends, one line is appended to STATUS-FILE: "<pid> exit <code>" or
"<pid> signal <number>", and this process ends the same way. Standard library only.
"""

import os
import signal
import subprocess
import sys


def main():
    if len(sys.argv) < 3:
        sys.stderr.write("usage: exit_watch.py STATUS-FILE PROGRAM [ARGS...]\n")
        return 2
    status_file, argv = sys.argv[1], sys.argv[2:]
    child = subprocess.Popen(argv)

    def forward(number, _frame):
        try:
            child.send_signal(number)
        except ProcessLookupError:
            pass

    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, forward)
    while True:
        try:
            code = child.wait()
            break
        except InterruptedError:
            continue
    line = "%d signal %d\n" % (child.pid, -code) if code < 0 else "%d exit %d\n" % (child.pid, code)
    with open(status_file, "a") as f:
        f.write(line)
    if code < 0:
        # End by the same signal, without a core dump of this process.
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(number, signal.SIG_DFL)
        if -code in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGKILL):
            os.kill(os.getpid(), -code)
        return 128 - code
    return code


if __name__ == "__main__":
    sys.exit(main())
