"""All emulated cameras of one run: their HTTP fronts and RTSP servers, the
scheduled and requested reboots. GStreamer objects are touched only on the
GLib main loop's thread; other threads reach them through GLib.idle_add."""
import threading
import time

from .bad_rtsp import BadRtspFront
from .camera import Camera
from .http_front import HttpFront


class Network:
    def __init__(self, configs, gst_rtsp):
        self.cameras = [Camera(i + 1, c) for i, c in enumerate(configs)]
        self._gst = gst_rtsp
        self._http = {}
        self._rtsp = {}
        self._lock = threading.Lock()   # guards _timers
        self._timers = []
        self.started = time.monotonic()

    def _rtsp_front(self, camera):
        if camera.config.media == "gst":
            return self._gst.GstRtspFront(camera)
        return BadRtspFront(camera)

    def _on_loop(self, function, *args):
        """Runs function on the main loop thread and waits for it."""
        done = threading.Event()
        failure = []

        def call():
            try:
                function(*args)
            except Exception as error:  # reported to the waiting thread
                failure.append(error)
            done.set()
            return False

        self._gst.GLib.idle_add(call)
        done.wait()
        if failure:
            raise failure[0]

    def start(self):
        """On the main loop thread, before the loop runs."""
        for camera in self.cameras:
            self._http[camera.index] = HttpFront(camera, self)
            self._rtsp[camera.index] = self._rtsp_front(camera)
            self._http[camera.index].start()
            self._rtsp[camera.index].start()
            if camera.config.reboot_at_ms >= 0:
                self.reboot(camera, camera.config.reboot_ms / 1000.0,
                            delay_s=camera.config.reboot_at_ms / 1000.0)

    def _schedule(self, delay_s, function):
        timer = threading.Timer(delay_s, function)
        timer.daemon = True
        with self._lock:
            self._timers.append(timer)
        timer.start()

    def reboot(self, camera, seconds, delay_s=0.0):
        """Services and streams of the camera gone for `seconds`, from
        `delay_s` on. Callable from any thread but the main loop's."""
        def go():
            if camera.away():
                return
            camera.begin_reboot(seconds)
            self._http[camera.index].stop()
            self._rtsp_call(camera, "stop")
            self._schedule(seconds, back)

        def back():
            self._rtsp_call(camera, "start")
            self._http[camera.index].start()
            camera.end_reboot()

        self._schedule(delay_s, go)

    def _rtsp_call(self, camera, method):
        """start or stop of the camera's RTSP side; GStreamer's on the loop."""
        function = getattr(self._rtsp[camera.index], method)
        if camera.config.media == "gst":
            self._on_loop(function)
        else:
            function()

    def find(self, key):
        """A camera by index (1-based), address or name; None if unknown."""
        for camera in self.cameras:
            if key in (str(camera.index), camera.config.address, camera.config.name):
                return camera
        return None

    def stop(self):
        with self._lock:
            timers, self._timers = self._timers, []
        for timer in timers:
            timer.cancel()
        for front in self._http.values():
            front.stop()
        for camera in self.cameras:
            if camera.config.media != "gst":
                self._rtsp[camera.index].stop()
