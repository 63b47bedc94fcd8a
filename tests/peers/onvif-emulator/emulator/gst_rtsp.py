"""The RTSP side of one camera: GStreamer's RTSP server on the camera's
address and RTSP port, one shared media a stream path (/ch<channel>/main and
/sub), a live test pattern encoded as H.264 (x264enc) or H.265 (x265enc),
optional Basic or Digest authentication with the camera's user, and the
RTP transports the camera's rtsp_transports lists (UDP, UDP multicast,
interleaved on TCP).

Every method runs on the GLib main loop's thread (callers from other threads
go through GLib.idle_add)."""
import re

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

ENCODERS = {
    "h264": ("x264enc tune=zerolatency speed-preset=ultrafast key-int-max={gop} bitrate={kbit} "
             "threads=1 ! video/x-h264,profile=baseline ! rtph264pay name=pay0 pt=96 "
             "config-interval=-1"),
    "h265": ("x265enc tune=zerolatency speed-preset=ultrafast key-int-max={gop} bitrate={kbit} "
             "! video/x-h265,profile=main ! rtph265pay name=pay0 pt=96 config-interval=-1"),
}


LOWER_TRANSPORTS = {
    "udp": GstRtsp.RTSPLowerTrans.UDP,
    "udp-mcast": GstRtsp.RTSPLowerTrans.UDP_MCAST,
    "tcp": GstRtsp.RTSPLowerTrans.TCP,
}


def lower_transports(names):
    """The server's protocol flags for a camera's rtsp_transports list."""
    flags = GstRtsp.RTSPLowerTrans(0)
    for name in names.split(","):
        flags |= LOWER_TRANSPORTS[name]
    return flags


# How often the RTP sessions' statistics are read for receiver reports, and
# how many sessions (the latest) are read.
RTCP_POLL_MS = 200
RTCP_SESSIONS_KEPT = 16


def launch_line(codec, width, height, fps, pattern="ball"):
    kbit = max(100, width * height * fps // 4000)
    return (f"( videotestsrc is-live=true pattern={pattern} ! video/x-raw,width={width},"
            f"height={height},framerate={fps}/1 ! "
            + ENCODERS[codec].format(gop=fps, kbit=kbit) + " )")


def _source_stats(session_stats):
    """Each source's statistics of an RTP session's "stats" (a GValueArray
    of structures, which the bindings cannot read: taken from its text)."""
    text = session_stats.to_string()
    out = []
    for quoted in re.findall(r'"((?:[^"\\]|\\.)*)"', text):
        structure = Gst.Structure.from_string(re.sub(r"\\(.)", r"\1", quoted))[0]
        if structure is not None and structure.get_name() == "application/x-rtp-source-stats":
            out.append(structure)
    return out


class GstRtspFront:
    def __init__(self, camera):
        self.camera = camera
        self._server = None
        self._source = None
        self._rtp_sessions = []   # RTP sessions of streams played over UDP so far
        self._reports = {}        # (id of the session, ssrc) -> last (LSR, DLSR) seen
        self._poll = None

    def _make_server(self):
        cfg = self.camera.config
        server = GstRtspServer.RTSPServer()
        server.set_address(cfg.address)
        server.set_service(str(cfg.rtsp_port))
        mounts = server.get_mount_points()
        credentials = cfg.rtsp_credentials()
        if credentials:
            auth = GstRtspServer.RTSPAuth()
            token = GstRtspServer.RTSPToken()
            token.set_string("media.factory.role", "viewer")
            if cfg.rtsp_auth == "digest":
                auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
                auth.add_digest(credentials[0], credentials[1], token)
            else:
                auth.set_supported_methods(GstRtsp.RTSPAuthMethod.BASIC)
                auth.add_basic(GstRtspServer.RTSPAuth.make_basic(*credentials), token)
            server.set_auth(auth)
        for _, channel, stream, width, height in self.camera.profiles():
            factory = GstRtspServer.RTSPMediaFactory()
            pattern = ("ball", "smpte", "snow", "pinwheel")[channel % 4]
            factory.set_launch(launch_line(cfg.codec, width, height, cfg.fps, pattern))
            factory.set_shared(True)
            # A SETUP asking for a transport left out is refused (461).
            factory.set_protocols(lower_transports(cfg.rtsp_transports))
            if credentials:
                permissions = GstRtspServer.RTSPPermissions()
                permissions.add_permission_for_role("viewer", "media.factory.access", True)
                permissions.add_permission_for_role("viewer", "media.factory.construct", True)
                factory.set_permissions(permissions)
            mounts.add_factory(self.camera.stream_path(channel, stream), factory)
        server.connect("client-connected", self._client_connected)
        return server

    # The client signals come on the main loop too (the server is attached
    # to its default context).
    def _client_connected(self, server, client):
        self.camera.rtsp_session_opened()
        client.connect("play-request", self._play_request)

    def _play_request(self, client, context):
        """Counts a PLAY by the transport its session's stream was set up with."""
        media = context.sessmedia
        transport = media.get_transport(0) if media is not None else None
        if transport is None:
            return
        lower = transport.get_transport().lower_transport
        name = next((n for n, flag in LOWER_TRANSPORTS.items() if lower == flag), None)
        if name is not None:
            self.camera.rtsp_played(name)
        rtp_session = transport.get_stream().get_rtpsession()
        if name != "tcp" and rtp_session is not None and \
                not any(rtp_session is known for known in self._rtp_sessions):
            self._rtp_sessions = (self._rtp_sessions + [rtp_session])[-RTCP_SESSIONS_KEPT:]
            kept = {id(known) for known in self._rtp_sessions}
            self._reports = {key: block for key, block in self._reports.items() if key[0] in kept}

    def _read_reports(self):
        """Counts receiver reports that quote a sender report: a client's
        report block whose LSR is set and whose (LSR, DLSR) changed since the
        last reading (the server's own statistics, read on the main loop)."""
        for rtp_session in self._rtp_sessions:
            for source in _source_stats(rtp_session.get_property("stats")):
                if source.get_value("internal") or not source.get_value("have-rb"):
                    continue
                block = (source.get_value("rb-lsr"), source.get_value("rb-dlsr"))
                key = (id(rtp_session), source.get_value("ssrc"))
                if block[0] != 0 and self._reports.get(key) != block:
                    self._reports[key] = block
                    self.camera.rtcp_report(source.get_value("rb-round-trip"))
        return True

    def start(self):
        if self._server is None:
            self._server = self._make_server()
        self._source = self._server.attach(None)
        if self._poll is None:
            self._poll = GLib.timeout_add(RTCP_POLL_MS, self._read_reports)
        if not self._source:
            raise OSError(f"RTSP server cannot bind {self.camera.config.address}:"
                          f"{self.camera.config.rtsp_port}")

    def stop(self):
        """Closes the listening socket and every client connection."""
        if self._source:
            GLib.Source.remove(self._source)
            self._source = None
        if self._poll is not None:
            GLib.Source.remove(self._poll)
            self._poll = None
        self._rtp_sessions = []
        self._reports = {}
        if self._server is not None:
            self._server.client_filter(lambda server, client, *_: GstRtspServer.RTSPFilterResult.REMOVE, None)
            # A fresh server at the next start: shared media of the old one end with it.
            self._server = None


def init():
    Gst.init(None)
