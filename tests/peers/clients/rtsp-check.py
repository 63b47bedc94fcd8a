#!/usr/bin/python3
"""Checks the emulator's RTSP media with FFmpeg, a client we did not write:
every stream of every camera (H.264 and H.265, with and without Digest or
Basic authentication) is read over TCP for two seconds and decoded; codec,
resolution and frame count must be as served. A wrong RTSP password must be
refused. Prints 'N passed, N failed'."""
import json
import os
import re
import subprocess
import sys
import urllib.request

SECONDS = 2
control = os.environ["EMULATOR_CONTROL"]
passwords = {c["index"]: c["password"] for c in json.loads(os.environ["EMULATOR_READY"])["cameras"]}
with urllib.request.urlopen(f"{control}/state", timeout=5) as reply:
    cameras = json.load(reply)["cameras"]
results = []


def with_credentials(uri, user, password):
    return uri.replace("rtsp://", f"rtsp://{user}:{password}@", 1)


def decode(uri):
    """(codec, width, height, decoded frames) of SECONDS of the stream."""
    run = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-rtsp_transport", "tcp",
                          "-i", uri, "-t", str(SECONDS), "-f", "null", "-"],
                         capture_output=True, text=True, timeout=30)
    video = re.search(r"Video: (\w+).*?, (\d+)x(\d+)", run.stderr)
    frames = re.findall(r"frame=\s*(\d+)", run.stderr)
    if run.returncode != 0 or not video or not frames:
        return None, run.stderr[-600:]
    return (video.group(1), int(video.group(2)), int(video.group(3)), int(frames[-1])), ""


for camera in cameras:
    expected_codec = {"h264": "h264", "h265": "hevc"}[camera["codec"]]
    for key, stream in camera["streams"].items():
        uri = stream["uri"]
        if camera["rtsp_auth"] != "none":
            uri = with_credentials(uri, camera["user"], passwords[camera["index"]])
        seen, error = decode(uri)
        name = f"{camera['name']} {key} ({camera['codec']}, rtsp auth {camera['rtsp_auth']})"
        fps = camera["fps"]
        ok = (seen is not None and seen[0] == expected_codec and seen[1:3] == (stream["width"], stream["height"])
              and abs(seen[3] - SECONDS * fps) <= 3)
        results.append(ok)
        print(f"{'ok  ' if ok else 'FAIL'} {name}: {seen if seen else error}")
    if camera["rtsp_auth"] != "none":
        seen, _ = decode(with_credentials(camera["streams"]["0/main"]["uri"], camera["user"], "wrong"))
        results.append(seen is None)
        print(f"{'ok  ' if seen is None else 'FAIL'} {camera['name']}: a wrong RTSP password is refused")

passed = sum(results)
print(f"{passed} passed, {len(results) - passed} failed")
sys.exit(0 if results and passed == len(results) else 1)
