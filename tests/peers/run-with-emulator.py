#!/usr/bin/python3
"""Starts the ONVIF emulator, waits for its READY line, runs one command with
EMULATOR_READY (the READY line's JSON) and EMULATOR_CONTROL (the control
channel's URL) in its environment, then ends the emulator by its process id
(SIGTERM, then SIGKILL) whatever the command did. Exit status: the command's.

Ctrl-C on a terminal reaches the command only: the emulator runs in a
session of its own (outside the terminal's process group), and this wrapper
ignores SIGINT while it waits (with --netns, both its processes do), so that
the command can end in its own way (kvex-demo shuts down and prints its
summary) before the emulator goes. A Ctrl-C before the command started ends
the wrapper with one line and status 130.

Usage: run-with-emulator.py [--netns] [emulator options] -- command [args]
  (with the emulator's --discovery, EMULATOR_DISCOVERY=1 is set too)
  --netns  run both in a new network namespace whose one interface is 'lo'
           (for clients that search by multicast first)."""
import json
import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
EMULATOR = os.path.join(HERE, "onvif-emulator", "onvif-emulator")
READY_TIMEOUT_S = 20.0


def set_up_loopback():
    """In the fresh network namespace: the loopback up, multicast routed to it."""
    for command in (["ip", "link", "set", "lo", "up"], ["ip", "link", "set", "lo", "multicast", "on"],
                    ["ip", "route", "add", "224.0.0.0/4", "dev", "lo"]):
        subprocess.run(command, check=True)


def default_sigint():
    """In the command's process, before it runs: SIGINT as a program expects it."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def interrupted_before_command():
    """A Ctrl-C before the command started: said in one line, status 130."""
    print("run-with-emulator: interrupted before the command started", file=sys.stderr)
    return 128 + signal.SIGINT


def main(argv):
    if "--" not in argv:
        print(__doc__, file=sys.stderr)
        return 2
    split = argv.index("--")
    emulator_args, command = argv[:split], argv[split + 1:]
    if emulator_args[:1] == ["--netns"]:
        # Once more inside a new network namespace (util-linux unshare); as
        # a user without the right to make one, 77 (a skip for ctest).
        if subprocess.call(["unshare", "--net", "true"], stderr=subprocess.DEVNULL) != 0:
            print("run-with-emulator: cannot make a network namespace here", file=sys.stderr)
            return 77
        # This process only waits: a Ctrl-C is the inner one's to handle (it
        # stops the emulator after the command has ended), and this one
        # passes its status on, so that the shell's prompt comes last.
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        inner = subprocess.Popen(["unshare", "--net", "--", sys.executable, __file__,
                                  "--in-netns", *argv[1:]], preexec_fn=default_sigint)
        return inner.wait()
    if emulator_args[:1] == ["--in-netns"]:
        emulator_args = emulator_args[1:]
        set_up_loopback()
    try:
        emulator = subprocess.Popen([sys.executable, EMULATOR, *emulator_args],
                                    stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True,
                                    start_new_session=True)
    except KeyboardInterrupt:
        return interrupted_before_command()
    try:
        deadline = time.monotonic() + READY_TIMEOUT_S
        line = ""
        while time.monotonic() < deadline:
            line = emulator.stdout.readline()
            if not line or line.startswith("READY "):
                break
        if not line.startswith("READY "):
            print("run-with-emulator: the emulator did not get ready", file=sys.stderr)
            return 1
        ready = json.loads(line[len("READY "):])
        env = dict(os.environ, EMULATOR_READY=json.dumps(ready), EMULATOR_CONTROL=ready["control"])
        if "--discovery" in emulator_args:
            env["EMULATOR_DISCOVERY"] = "1"  # the cameras answer searches
        # Ignored here from before the command starts; the command gets the
        # default back (an ignored SIGINT would be inherited).
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        return subprocess.call(command, env=env, preexec_fn=default_sigint)
    except KeyboardInterrupt:
        # Ctrl-C while the emulator was starting: the command never ran.
        return interrupted_before_command()
    finally:
        emulator.send_signal(signal.SIGTERM)
        try:
            emulator.wait(10)
        except subprocess.TimeoutExpired:
            emulator.kill()
            emulator.wait()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
