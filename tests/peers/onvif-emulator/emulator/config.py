"""Configuration of the emulated cameras.

A configuration is a list of lines, one camera a line, in the same
`key=value` form as the stand-in's virtual network:

    camera address=127.0.0.11 name=Lobby port=8080 user=admin password=admin

'#' starts a comment. Every address must lie in 127.0.0.0/8: the emulator
refuses to start otherwise, so nothing it serves or returns points elsewhere.
"""
import ipaddress
import shlex
from dataclasses import dataclass, field, fields

LOOPBACK = ipaddress.ip_network("127.0.0.0/8")

MISBEHAVIOURS = ("not-xml", "fault", "truncated", "oversized", "silent", "not-http", "empty")
MEDIA_KINDS = ("gst", "lying-length", "fua-gaps", "silent", "truncated-frame")
# RTP transports GStreamer's RTSP server may offer (rtsp_transports); all of
# them by default, as the server's own default.
RTSP_TRANSPORTS = ("udp", "udp-mcast", "tcp")


@dataclass
class CameraConfig:
    address: str = ""
    name: str = ""
    port: int = 8080
    user: str = "admin"
    password: str = "admin"
    channels: int = 2
    fps: int = 25
    width: int = 640
    height: int = 360
    sub_width: int = 320
    sub_height: int = 180
    codec: str = "h264"            # h264 or h265
    rtsp_port: int = 8554
    rtsp_auth: str = "none"        # none, basic or digest (the camera's user)
    rtsp_password: str = ""        # RTSP password when not the ONVIF one
    media: str = "gst"             # gst or a misbehaving RTSP peer, MEDIA_KINDS
    rtsp_transports: str = "udp,udp-mcast,tcp"  # what a SETUP may ask for, RTSP_TRANSPORTS
    clock_offset_s: float = 0.0    # camera clock minus host clock at start
    time_window_s: float = 10.0    # accepted |Created - camera clock|
    reboot_at_ms: int = -1         # scheduled reboot after start-up, -1 never
    reboot_ms: int = 3000
    misbehave: str = ""            # OPERATION:MODE[,OPERATION:MODE...], MISBEHAVIOURS
    ptz: int = 1                   # 0: no PTZ service
    pre_auth: str = "GetSystemDateAndTime,GetHostname"  # answered without a token
    replay_check: int = 1          # refuse a nonce seen before
    motion_period_ms: int = 7000   # motion on the next channel this often, -1 never
    motion_hold_ms: int = 3000     # how long each motion lasts
    strict_addressing: int = 0     # 1: event operations without wsa:MessageID get ter:ActionFailed
    misbehaviours: dict = field(default_factory=dict)

    def rtsp_credentials(self):
        if self.rtsp_auth == "none":
            return None
        return (self.user, self.rtsp_password or self.password)


class ConfigError(ValueError):
    pass


def _convert(name, text):
    kinds = {f.name: f.type for f in fields(CameraConfig)}
    kind = kinds.get(name)
    if kind is None or name == "misbehaviours":
        raise ConfigError(f"unknown setting '{name}'")
    try:
        if kind in (int, "int"):
            return int(text, 0)
        if kind in (float, "float"):
            return float(text)
    except ValueError:
        raise ConfigError(f"'{name}' needs a number, not '{text}'") from None
    return text


def _check(camera):
    if not camera.address:
        raise ConfigError("a camera needs an address")
    try:
        address = ipaddress.ip_address(camera.address)
    except ValueError:
        raise ConfigError(f"'{camera.address}' is not an IPv4 address") from None
    if address not in LOOPBACK:
        raise ConfigError(f"{camera.address} is outside 127.0.0.0/8")
    if not camera.name:
        camera.name = f"cam-{camera.address}"
    if camera.codec not in ("h264", "h265"):
        raise ConfigError(f"codec '{camera.codec}': h264 or h265")
    if camera.rtsp_auth not in ("none", "basic", "digest"):
        raise ConfigError(f"rtsp_auth '{camera.rtsp_auth}': none, basic or digest")
    if camera.media not in MEDIA_KINDS:
        raise ConfigError(f"media '{camera.media}': one of {', '.join(MEDIA_KINDS)}")
    transports = camera.rtsp_transports.split(",")
    if not transports or any(t not in RTSP_TRANSPORTS for t in transports) or \
            len(set(transports)) != len(transports):
        raise ConfigError(f"rtsp_transports '{camera.rtsp_transports}': a list of "
                          f"{', '.join(RTSP_TRANSPORTS)}")
    if camera.media != "gst" and camera.rtsp_transports != CameraConfig.rtsp_transports:
        raise ConfigError("rtsp_transports needs media=gst")
    if not 1 <= camera.channels <= 8:
        raise ConfigError("channels: 1 to 8")
    for item in filter(None, camera.misbehave.split(",")):
        operation, _, mode = item.partition(":")
        if mode not in MISBEHAVIOURS:
            raise ConfigError(f"misbehave '{item}': OPERATION:MODE, MODE one of "
                              f"{', '.join(MISBEHAVIOURS)}")
        camera.misbehaviours[operation] = mode
    return camera


def parse_camera(words):
    camera = CameraConfig()
    for word in words:
        name, sep, value = word.partition("=")
        if not sep:
            raise ConfigError(f"'{word}' is not key=value")
        setattr(camera, name, _convert(name, value))
    return _check(camera)


def parse_lines(lines):
    cameras = []
    for number, line in enumerate(lines, 1):
        words = shlex.split(line, comments=True)
        if not words:
            continue
        try:
            if words[0] != "camera":
                raise ConfigError(f"'{words[0]}': lines start with 'camera'")
            cameras.append(parse_camera(words[1:]))
        except ConfigError as error:
            raise ConfigError(f"line {number}: {error}") from None
    endpoints = [(c.address, c.port) for c in cameras] + [(c.address, c.rtsp_port) for c in cameras]
    if len(set(endpoints)) != len(endpoints):
        raise ConfigError("two services share an address and port")
    return cameras
