#!/usr/bin/python3
"""GStreamer's own RTSP client as the reference for bench_rtsp_receive: N
pipelines 'rtspsrc (TCP) ! rtph264depay ! h264parse ! fakesink' in this one
process, the same work as the open library's (RTSP, interleaved RTP, access
units). After a warm-up, counts for SECONDS the bytes and access units that
reach the sinks (a pad probe per sink, which costs this process a little
extra) and the process's CPU time; prints 'bytes frames cpu_seconds'. With
'uncounted' last, no probe is installed (bytes and frames print as 0): the
CPU time of GStreamer's client alone.

Usage: gst-receive.py URI STREAMS SECONDS WARMUP_SECONDS [uncounted]"""
import resource
import sys
import threading
import time

import gi

gi.require_version("Gst", "1.0")
from gi.repository import GLib, Gst  # noqa: E402


def main(uri, streams, seconds, warmup, counted):
    Gst.init(None)
    pipeline = Gst.Pipeline()
    counts = {"bytes": 0, "frames": 0, "on": False}
    lock = threading.Lock()

    def probe(pad, info):
        if counts["on"]:
            with lock:
                counts["bytes"] += info.get_buffer().get_size()
                counts["frames"] += 1
        return Gst.PadProbeReturn.OK

    for _ in range(streams):
        source = Gst.ElementFactory.make("rtspsrc")
        source.set_property("location", uri)
        source.set_property("protocols", "tcp")
        source.set_property("latency", 0)
        depay = Gst.ElementFactory.make("rtph264depay")
        parse = Gst.ElementFactory.make("h264parse")
        sink = Gst.ElementFactory.make("fakesink")
        sink.set_property("sync", False)
        for element in (source, depay, parse, sink):
            pipeline.add(element)
        depay.link(parse)
        parse.link(sink)
        source.connect("pad-added", lambda src, pad, d=depay: pad.link(d.get_static_pad("sink")))
        if counted:
            sink.get_static_pad("sink").add_probe(Gst.PadProbeType.BUFFER, probe)
    loop = GLib.MainLoop()
    pipeline.set_state(Gst.State.PLAYING)
    result = {}

    def measure():
        time.sleep(warmup)
        before = resource.getrusage(resource.RUSAGE_SELF)
        counts["on"] = True
        time.sleep(seconds)
        counts["on"] = False
        after = resource.getrusage(resource.RUSAGE_SELF)
        result["cpu"] = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        GLib.idle_add(loop.quit)

    threading.Thread(target=measure, daemon=True).start()
    loop.run()
    pipeline.set_state(Gst.State.NULL)
    print(f"{counts['bytes']} {counts['frames']} {result['cpu']:.6f}")


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]),
         sys.argv[5:6] != ["uncounted"])
