"""One emulated camera: its settings, clock, PTZ heads (one per channel),
token checker, reboot state and request counters. The HTTP front and the
RTSP server of the camera read it; the control channel changes it."""
import threading
import time

from .clock import CameraClock
from .events import EventHub
from .ptz import PtzHead
from .soap import TokenChecker

STREAMS = ("main", "sub")


class Camera:
    def __init__(self, index, config):
        self.index = index
        self.config = config
        self.clock = CameraClock(config.clock_offset_s)
        self.heads = [PtzHead() for _ in range(config.channels)]
        self.tokens = TokenChecker(config.user, config.password, self.clock,
                                   config.time_window_s, bool(config.replay_check))
        self._lock = threading.Lock()   # guards the fields below
        self._away_until = None         # monotonic end of a reboot
        self.reboots = 0
        self.requests = {}              # operation -> count
        self.rtsp_sessions = 0          # RTSP clients connected so far
        self.rtsp_plays = {"udp": 0, "udp-mcast": 0, "tcp": 0}  # PLAYs by the RTP transport set up
        # Receiver reports quoting a sender report, and the last one's round
        # trip (1/65536 s) as the server computed it.
        self.rtcp = {"reports": 0, "round_trip": 0}
        self.events = EventHub(self)

    # ---- profiles: channel c, stream s -> token Profile_c_s ----------------
    def profiles(self):
        """[(token, channel, stream, width, height)] in channel order, main
        stream before sub stream."""
        cfg = self.config
        out = []
        for channel in range(cfg.channels):
            out.append((f"Profile_{channel}_main", channel, "main", cfg.width, cfg.height))
            out.append((f"Profile_{channel}_sub", channel, "sub", cfg.sub_width, cfg.sub_height))
        return out

    def profile(self, token):
        return next((p for p in self.profiles() if p[0] == token), None)

    def stream_path(self, channel, stream):
        return f"/ch{channel}/{stream}"

    def stream_uri(self, channel, stream):
        return f"rtsp://{self.config.address}:{self.config.rtsp_port}{self.stream_path(channel, stream)}"

    def service_url(self, service):
        return f"http://{self.config.address}:{self.config.port}/onvif/{service}_service"

    # ---- reboot ----------------------------------------------------------
    def begin_reboot(self, seconds):
        with self._lock:
            self._away_until = time.monotonic() + seconds
            self.reboots += 1
        self.events.forget()

    def end_reboot(self):
        with self._lock:
            self._away_until = None

    def away(self):
        with self._lock:
            return self._away_until is not None

    def rtsp_session_opened(self):
        with self._lock:
            self.rtsp_sessions += 1

    def rtsp_played(self, transport):
        """transport: 'udp', 'udp-mcast' or 'tcp', as the session set it up."""
        with self._lock:
            self.rtsp_plays[transport] += 1

    def rtcp_report(self, round_trip):
        with self._lock:
            self.rtcp["reports"] += 1
            self.rtcp["round_trip"] = round_trip

    def count(self, operation):
        with self._lock:
            self.requests[operation] = self.requests.get(operation, 0) + 1

    def snapshot(self):
        with self._lock:
            requests = dict(self.requests)
            away = self._away_until is not None
            reboots = self.reboots
            sessions = self.rtsp_sessions
            plays = dict(self.rtsp_plays)
            rtcp = dict(self.rtcp)
        cfg = self.config
        return {"index": self.index, "name": cfg.name, "address": cfg.address, "port": cfg.port,
                "rtsp_port": cfg.rtsp_port, "rtsp_auth": cfg.rtsp_auth, "codec": cfg.codec,
                "rtsp_transports": cfg.rtsp_transports, "strict_addressing": cfg.strict_addressing,
                "fps": cfg.fps, "channels": cfg.channels,
                "user": cfg.user, "away": away, "reboots": reboots,
                "clock": self.clock.snapshot(), "ptz": [h.snapshot() for h in self.heads],
                "requests": requests, "auth_rejected": self.tokens.rejected,
                "rtsp_sessions": sessions, "rtsp_plays": plays, "rtcp": rtcp, "events": self.events.snapshot(),
                "streams": {f"{p[1]}/{p[2]}": {"uri": self.stream_uri(p[1], p[2]),
                                              "width": p[3], "height": p[4], "profile": p[0]}
                            for p in self.profiles()}}
