#!/usr/bin/python3
"""Runs kvex-demo against the ONVIF emulator's cameras (started by
tests/peers/run-with-emulator.py, which passes their READY line in
EMULATOR_READY): one --login and --credentials per camera, --duration 30
unless given, then the demo's own arguments. Afterwards it prints what the
cameras saw, read from the emulator's control channel (clock against the
host's, time settings taken, PTZ head, presets, reboots, RTSP sessions), and
for each camera that rebooted the time from its real return (the emulator's
own end of the reboot, watched every 0.1 s) to each of its views' first
frame, from the demo's --json report.

kvex-demo loads libKvexOnvif.so beside itself; LD_LIBRARY_PATH makes the
libOnvifSDK.so beside it (the open library) the one that library gets.

With --json - the report is still the last line of standard output: kvex-demo
writes it to a file of this script's, which prints it after the camera table.

Ctrl-C reaches kvex-demo, which shuts down and prints its summary; this
script ignores it and waits. Exit status: kvex-demo's; 1 when kvex-demo
passed but no camera saw a login (it ran against some other OnvifSDK).

Usage: run-demo.py DEMO [kvex-demo options]."""
import json
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

POLL_S = 0.1
# kvex-demo's statuses after which the cameras were never asked anything:
# a bad command line, the library not loaded, Kvex_InitSDK failed.
NOT_RUN = (2, 3, 5)


def state(control):
    with urllib.request.urlopen(f"{control}/state", timeout=5) as reply:
        return json.load(reply)["cameras"]


class ReturnWatch(threading.Thread):
    """Polls the emulator's state: for each camera index, one pair of the
    host's monotonic times (ns) per return, when the last poll that saw it
    away and the first that saw it back were sent. The real return lies
    between the two."""

    def __init__(self, control):
        super().__init__(daemon=True)
        self.control = control
        self.returns = {}
        self.stop = threading.Event()

    def run(self):
        away = {}  # index -> when the camera was last seen away, or None
        while not self.stop.wait(POLL_S):
            asked = time.monotonic_ns()
            try:
                cameras = state(self.control)
            except OSError:
                continue
            for c in cameras:
                if c["away"]:
                    # The state dates from some moment of the request: the
                    # camera was away no earlier than the request was sent.
                    away[c["index"]] = asked
                elif away.get(c["index"]) is not None:
                    self.returns.setdefault(c["index"], []).append((away[c["index"]], asked))
                    away[c["index"]] = None


def camera_table(cameras):
    """Prints the table; False if no camera was ever logged in to over ONVIF."""
    print("\nWhat the emulated cameras saw")
    print("  #  name             clock vs host  time sets  PTZ head ch0 (pan tilt zoom)  "
          "moves  presets  reboots  RTSP sessions")
    for c in cameras:
        head = c["ptz"][0]
        offset = c["clock"]["utc"] - time.time()
        print(f"  {c['index']}  {c['name']:<15}  {offset:+10.1f} s  {c['clock']['sets']:9d}  "
              f"{head['pan']:+8.3f} {head['tilt']:+6.3f} {head['zoom']:5.3f}          "
              f"{head['moves']:5d}  {len(head['presets']):7d}  {c['reboots']:7d}  "
              f"{c['rtsp_sessions']:13d}")
    return any(c["requests"].get("GetProfiles", 0) > 0 for c in cameras)


def resume_lines(report, ready_cameras, returns):
    """For each camera's real return: when, on the demo's clock, and how long
    each of its views took to its first frame (the end of the view's silence
    that spans the return, or its first frame after it).

    The return is known only between two polls, and a view can resume
    before the second: its first frame is the first silence's end after the
    last poll that saw the camera away (no frame comes while it is away),
    timed from the first poll that saw it back, and 0.0 s when earlier."""
    epoch = report.get("clock_epoch_steady_ns")
    if epoch is None:
        return []
    by_address = {c["address"]: c for c in report.get("cameras", [])}
    lines = []
    for index, times in sorted(returns.items()):
        address = ready_cameras[index - 1]["address"] if 0 < index <= len(ready_cameras) else None
        camera = by_address.get(address)
        if camera is None:
            continue
        views = [v for v in report.get("views", []) if v["camera"] == camera["number"]]
        for away_ns, back_ns in times:
            away_s = (away_ns - epoch) / 1e9
            back_s = (back_ns - epoch) / 1e9
            parts = []
            for v in views:
                ends = [s["to_s"] for s in v.get("silences", []) if s["to_s"] >= away_s]
                parts.append(f"view {v['number']} {max(0.0, min(ends) - back_s):.1f} s" if ends
                             else f"view {v['number']} no frame since")
            lines.append(f"  cam{camera['number']} {camera['name']}: back at {back_s:.1f} s "
                         f"(the emulator's end of its reboot, to {POLL_S:.1f} s); first frame on "
                         + (", ".join(parts) if parts else "no view") + " after that")
    return lines


def json_option(options, report_file):
    """(the options, the report's file or None, whether to print it at the
    end): a '--json -' is pointed at report_file, to be printed after the
    camera table; another --json file is the report to read."""
    out = list(options)
    for i, option in enumerate(out):
        if option == "--json" and i + 1 < len(out):
            if out[i + 1] != "-":
                return out, out[i + 1], False
            out[i + 1] = report_file
            return out, report_file, True
        if option.startswith("--json="):
            if option != "--json=-":
                return out, option[len("--json="):], False
            out[i] = "--json=" + report_file
            return out, report_file, True
    return out, None, False


def main(argv):
    if not argv:
        print(__doc__, file=sys.stderr)
        return 2
    demo, options = argv[0], argv[1:]
    ready = json.loads(os.environ["EMULATOR_READY"])
    control = os.environ["EMULATOR_CONTROL"]
    command = [demo]
    if not os.environ.get("EMULATOR_DISCOVERY"):
        # The cameras do not answer a search here: none is sent, so that no
        # WS-Discovery probe leaves the machine.
        command.append("--no-search")
    for camera in ready["cameras"]:
        # Cameras that answer the search are found by it; else given by address.
        if not os.environ.get("EMULATOR_DISCOVERY"):
            command += ["--login", f"{camera['address']}:{camera['port']}"]
        command += ["--credentials", f"{camera['address']}={camera['user']}:{camera['password']}"]
    if not any(o == "--duration" or o.startswith("--duration=") for o in options):
        # Long enough for camera 3's reboot and the reopen to be judged.
        command += ["--duration", "30"]
    informational = any(o in ("--help", "-h", "--version") for o in options)
    report_dir = tempfile.mkdtemp(prefix="kvex-demo-")
    report_file = os.path.join(report_dir, "report.json")
    options, given_file, print_report = json_option(options, report_file)
    if given_file is not None:
        report_file = given_file
    elif not informational:
        command += ["--json", report_file]
    folder = os.path.dirname(os.path.abspath(demo))
    env = dict(os.environ, LD_LIBRARY_PATH=folder)
    print("==== kvex-demo " + " ".join(command[1:] + options), flush=True)

    # Ignored from before kvex-demo starts, which gets the default back.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    watch = ReturnWatch(control)
    demo_process = subprocess.Popen(command + options, env=env,
                                    preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    watch.start()
    status = demo_process.wait()
    watch.stop.set()
    watch.join()
    sys.stdout.flush()
    try:
        return after_demo(status, informational, control, report_file, ready, watch)
    finally:
        if print_report and os.path.exists(report_file):
            with open(report_file, encoding="utf-8") as f:
                sys.stdout.write(f.read())
            sys.stdout.flush()
        for name in os.listdir(report_dir):
            os.unlink(os.path.join(report_dir, name))
        os.rmdir(report_dir)


def after_demo(status, informational, control, report_file, ready, watch):
    """The camera table and the resume times; the exit status."""
    if informational or status in NOT_RUN:
        return status
    try:
        cameras = state(control)
    except OSError as error:
        # The emulator gone early: said in a line; the status stays the demo's.
        print(f"run-demo: no camera table, the emulator's control channel did not "
              f"answer ({error})", file=sys.stderr)
        return status
    logged_in = camera_table(cameras)
    if os.path.exists(report_file):
        with open(report_file, encoding="utf-8") as f:
            lines = resume_lines(json.load(f), ready["cameras"], watch.returns)
        if lines:
            print("\nResume after each camera's real return")
            print("\n".join(lines))
    sys.stdout.flush()
    if not logged_in and status == 0:
        print("run-demo: no camera saw a login: kvex-demo did not use the open OnvifSDK",
              file=sys.stderr)
        return 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
