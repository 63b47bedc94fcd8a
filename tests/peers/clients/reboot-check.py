#!/usr/bin/python3
"""Checks the emulator's reboot: while a camera is away its SOAP and RTSP
ports refuse connections and an open RTSP connection is closed; afterwards
both answer again. Prints 'N passed, N failed'."""
import json
import os
import socket
import sys
import time
import urllib.request

control = os.environ["EMULATOR_CONTROL"]
camera = json.loads(os.environ["EMULATOR_READY"])["cameras"][0]
results = []


def check(name, condition):
    results.append(condition)
    print(f"{'ok  ' if condition else 'FAIL'} {name}")


def refuses(port):
    try:
        socket.create_connection((camera["address"], port), timeout=2).close()
        return False
    except OSError:
        return True


def post(path):
    request = urllib.request.Request(control + path, method="POST")
    with urllib.request.urlopen(request, timeout=5) as reply:
        return json.load(reply)


rtsp = socket.create_connection((camera["address"], camera["rtsp_port"]), timeout=5)
rtsp.sendall(b"OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n")
check("RTSP answers before the reboot", rtsp.recv(4096).startswith(b"RTSP/1.0 200"))
post("/reboot?camera=1&seconds=2")
time.sleep(0.5)
rtsp.settimeout(3)
try:
    closed = rtsp.recv(4096) == b""
except OSError:
    closed = True
check("an open RTSP connection is closed by the reboot", closed)
check("the SOAP port refuses while away", refuses(camera["port"]))
check("the RTSP port refuses while away", refuses(camera["rtsp_port"]))
with urllib.request.urlopen(f"{control}/state?camera=1", timeout=5) as reply:
    check("the control channel reports it away", json.load(reply)["away"])
time.sleep(2.5)
check("the SOAP port answers again", not refuses(camera["port"]))
check("the RTSP port answers again", not refuses(camera["rtsp_port"]))
passed = sum(results)
print(f"{passed} passed, {len(results) - passed} failed")
sys.exit(0 if passed == len(results) else 1)
