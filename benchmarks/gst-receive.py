#!/usr/bin/python3
"""GStreamer's own RTSP client as a reference for bench_rtsp_receive: N
pipelines 'rtspsrc (TCP) ! rtph264depay ! h264parse ! fakesink' in this one
process, the same work as the open library's (RTSP, interleaved RTP, access
units). Once every sink has had its first buffer (or START_SECONDS plus
START_SECONDS_PER_VIEW each have passed) and after a warm-up, counts for
SECONDS the bytes and access units that reach the sinks (a pad probe per
sink, which costs this process a little extra) and the process's CPU time,
and at the end of that window reads its VmRSS and Threads from
/proc/self/status; prints 'bytes frames cpu_seconds rss_kb threads started'
(started: the streams that had their first buffer). With 'uncounted' last,
no counting probe is installed (bytes and frames print as 0): the CPU time
of GStreamer's client alone. Without python3-gi or GStreamer it prints
'missing WHAT' and exits with status 3.

Usage: gst-receive.py URI STREAMS SECONDS WARMUP_SECONDS [uncounted]"""
import resource
import sys
import threading
import time

START_SECONDS = 20
START_SECONDS_PER_VIEW = 0.05

try:
    import gi

    gi.require_version("Gst", "1.0")
    from gi.repository import GLib, Gst  # noqa: E402
except (ImportError, ValueError) as error:
    print(f"missing {error}")
    sys.exit(3)


def status_of_self():
    """VmRSS in kB and the thread count, from /proc/self/status."""
    fields = {}
    with open("/proc/self/status", encoding="ascii") as status:
        for line in status:
            key, _, value = line.partition(":")
            fields[key] = value.split()
    return int(fields["VmRSS"][0]), int(fields["Threads"][0])


def main(uri, streams, seconds, warmup, counted):
    Gst.init(None)
    pipeline = Gst.Pipeline()
    counts = {"bytes": 0, "frames": 0, "on": False, "started": 0}
    lock = threading.Lock()
    all_started = threading.Event()

    def probe(pad, info):
        if counts["on"]:
            with lock:
                counts["bytes"] += info.get_buffer().get_size()
                counts["frames"] += 1
        return Gst.PadProbeReturn.OK

    def first_buffer(pad, info):
        with lock:
            counts["started"] += 1
            if counts["started"] == streams:
                all_started.set()
        return Gst.PadProbeReturn.REMOVE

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
        sink.get_static_pad("sink").add_probe(Gst.PadProbeType.BUFFER, first_buffer)
        if counted:
            sink.get_static_pad("sink").add_probe(Gst.PadProbeType.BUFFER, probe)
    loop = GLib.MainLoop()
    pipeline.set_state(Gst.State.PLAYING)
    result = {}

    def measure():
        all_started.wait(START_SECONDS + START_SECONDS_PER_VIEW * streams)
        time.sleep(warmup)
        before = resource.getrusage(resource.RUSAGE_SELF)
        counts["on"] = True
        time.sleep(seconds)
        counts["on"] = False
        after = resource.getrusage(resource.RUSAGE_SELF)
        result["cpu"] = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        result["rss_kb"], result["threads"] = status_of_self()
        GLib.idle_add(loop.quit)

    threading.Thread(target=measure, daemon=True).start()
    loop.run()
    print(f"{counts['bytes']} {counts['frames']} {result['cpu']:.6f} {result['rss_kb']} {result['threads']} "
          f"{counts['started']}", flush=True)
    pipeline.set_state(Gst.State.NULL)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]),
         sys.argv[5:6] != ["uncounted"])
