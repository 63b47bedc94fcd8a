#!/usr/bin/python3
"""Drives the emulator with Debian's onvif-util (onvif-tools), an ONVIF
client we did not write: it finds the camera by WS-Discovery, so this runs
inside the loopback-only network namespace that run-with-emulator.py --netns
makes. Checks profiles, a profile's encoder settings, the stream URI, the
time offset, and sync_time against the emulator's control channel.
Prints 'N passed, N failed'."""
import json
import os
import re
import subprocess
import sys
import urllib.request

ready = json.loads(os.environ["EMULATOR_READY"])
control = os.environ["EMULATOR_CONTROL"]
camera = ready["cameras"][0]
results = []


def state():
    with urllib.request.urlopen(f"{control}/state?camera=1", timeout=5) as reply:
        return json.load(reply)


def onvif_util(*commands):
    run = subprocess.run(["onvif-util", "-u", camera["user"], "-p", camera["password"],
                          camera["address"]], input="\n".join([*commands, "quit"]) + "\n",
                         capture_output=True, text=True, timeout=30)
    return run.returncode, run.stdout


def check(name, condition, detail=""):
    results.append(condition)
    print(f"{'ok  ' if condition else 'FAIL'} {name}{'' if condition else ': ' + detail}")


before = state()
status, out = onvif_util("get profiles", "get profile 1", "get rtsp 0", "get time")
check("onvif-util logs in (discovery, device information, capabilities)",
      status == 0 and "successfully connected" in out, out)
tokens = re.findall(r"Token \d+: (\S+)", out)
check("profiles as served", tokens == [s["profile"] for s in before["streams"].values()],
      f"{tokens}")
sub = before["streams"]["0/sub"]
check("profile 1's encoder resolution",
      f"Width:      {sub['width']}" in out and f"Height:     {sub['height']}" in out, out)
uris = re.findall(r"^\s+(rtsp://\S+)$", out, re.M)
check("stream URI of profile 0, inside 127.0.0.0/8",
      uris == [before["streams"]["0/main"]["uri"]] and uris[0].startswith("rtsp://127."), f"{uris}")
offset = re.search(r"Time Offset: (-?\d+) seconds", out)
check("time offset read as the camera's clock has it",
      offset is not None and abs(int(offset.group(1)) - before["clock"]["offset_s"]) <= 2, out)

status, out = onvif_util("sync_time")
after = state()
check("sync_time sets the camera's clock to the host's",
      status == 0 and after["clock"]["sets"] == before["clock"]["sets"] + 1
      and abs(after["clock"]["offset_s"]) < 1.5, f"{after['clock']}")

rejected_before = state()["auth_rejected"]
run = subprocess.run(["onvif-util", "-u", camera["user"], "-p", "wrong", camera["address"]],
                     input="get profiles\nquit\n", capture_output=True, text=True, timeout=30)
check("a wrong password is refused",
      "NotAuthorized" in run.stdout and state()["auth_rejected"] > rejected_before, run.stdout)

passed = sum(results)
print(f"{passed} passed, {len(results) - passed} failed")
sys.exit(0 if passed == len(results) else 1)
