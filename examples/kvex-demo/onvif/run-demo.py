#!/usr/bin/python3
"""Runs kvex-demo against the ONVIF emulator's cameras (started by
tests/peers/run-with-emulator.py, which passes their READY line in
EMULATOR_READY): one --login and --credentials per camera, --duration 30
unless given, then the demo's own arguments; afterwards prints what the cameras saw, read from the
emulator's control channel: clock against the host's, time settings taken,
PTZ head, presets, reboots, RTSP sessions.

kvex-demo loads libKvexOnvif.so beside itself; LD_LIBRARY_PATH makes the
libOnvifSDK.so beside it (the open library) the one that library gets.

Usage: run-demo.py DEMO [kvex-demo options]. Exit status: kvex-demo's."""
import json
import os
import subprocess
import sys
import time
import urllib.request


def camera_table(control):
    """Prints the table; False if no camera was ever logged in to over ONVIF
    (the demo ran against some other OnvifSDK)."""
    with urllib.request.urlopen(f"{control}/state", timeout=5) as reply:
        cameras = json.load(reply)["cameras"]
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


def main(argv):
    if not argv:
        print(__doc__, file=sys.stderr)
        return 2
    demo, options = argv[0], argv[1:]
    ready = json.loads(os.environ["EMULATOR_READY"])
    command = [demo]
    for camera in ready["cameras"]:
        # Cameras that answer the search are found by it; else given by address.
        if not os.environ.get("EMULATOR_DISCOVERY"):
            command += ["--login", f"{camera['address']}:{camera['port']}"]
        command += ["--credentials", f"{camera['address']}={camera['user']}:{camera['password']}"]
    if not any(o == "--duration" or o.startswith("--duration=") for o in options):
        # Long enough for camera 3's reboot and the reopen to be judged.
        command += ["--duration", "30"]
    folder = os.path.dirname(os.path.abspath(demo))
    env = dict(os.environ, LD_LIBRARY_PATH=folder)
    print("==== kvex-demo " + " ".join(command[1:] + options), flush=True)
    status = subprocess.call(command + options, env=env)
    if not camera_table(os.environ["EMULATOR_CONTROL"]):
        print("run-demo: no camera saw a login: kvex-demo did not use the open OnvifSDK",
              file=sys.stderr)
        return 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
