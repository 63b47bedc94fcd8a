"""Media service operations (ver10/media/wsdl). Profiles: two a channel,
Profile_<channel>_main and Profile_<channel>_sub, in channel order, each on
the channel's video source VideoSource_<channel>."""
from .soap import Fault, element, invalid_arg

PAN_TILT_VELOCITY = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace"
ZOOM_VELOCITY = "http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocityGenericSpace"


def _profile_xml(camera, profile, tag):
    token, channel, stream, width, height = profile
    cfg = camera.config
    encoding = "H264" if cfg.codec == "h264" else "H265"
    codec_block = (f"<tt:H264><tt:GovLength>{cfg.fps}</tt:GovLength>"
                   "<tt:H264Profile>Baseline</tt:H264Profile></tt:H264>"
                   if cfg.codec == "h264" else "")
    ptz = ""
    if cfg.ptz:
        ptz = (f"<tt:PTZConfiguration token=\"PTZConfig_{channel}\"><tt:Name>PTZ {channel}"
               f"</tt:Name><tt:UseCount>2</tt:UseCount><tt:NodeToken>PTZNode_{channel}"
               f"</tt:NodeToken>{element('tt:DefaultContinuousPanTiltVelocitySpace', PAN_TILT_VELOCITY)}"
               f"{element('tt:DefaultContinuousZoomVelocitySpace', ZOOM_VELOCITY)}"
               "<tt:DefaultPTZTimeout>PT10S</tt:DefaultPTZTimeout></tt:PTZConfiguration>")
    return (f"<{tag} token=\"{token}\" fixed=\"true\">{element('tt:Name', f'ch{channel} {stream}')}"
            f"<tt:VideoSourceConfiguration token=\"VideoSourceConfig_{channel}\">"
            f"<tt:Name>source {channel}</tt:Name><tt:UseCount>2</tt:UseCount>"
            f"<tt:SourceToken>VideoSource_{channel}</tt:SourceToken>"
            f"<tt:Bounds x=\"0\" y=\"0\" width=\"{cfg.width}\" height=\"{cfg.height}\"/>"
            "</tt:VideoSourceConfiguration>"
            f"<tt:VideoEncoderConfiguration token=\"VideoEncoder_{channel}_{stream}\">"
            f"<tt:Name>encoder {channel} {stream}</tt:Name><tt:UseCount>1</tt:UseCount>"
            f"<tt:Encoding>{encoding}</tt:Encoding><tt:Resolution><tt:Width>{width}</tt:Width>"
            f"<tt:Height>{height}</tt:Height></tt:Resolution><tt:Quality>5</tt:Quality>"
            f"<tt:RateControl><tt:FrameRateLimit>{cfg.fps}</tt:FrameRateLimit>"
            "<tt:EncodingInterval>1</tt:EncodingInterval><tt:BitrateLimit>1024</tt:BitrateLimit>"
            f"</tt:RateControl>{codec_block}<tt:Multicast><tt:Address><tt:Type>IPv4</tt:Type>"
            "<tt:IPv4Address>0.0.0.0</tt:IPv4Address></tt:Address><tt:Port>0</tt:Port>"
            "<tt:TTL>0</tt:TTL><tt:AutoStart>false</tt:AutoStart></tt:Multicast>"
            "<tt:SessionTimeout>PT60S</tt:SessionTimeout></tt:VideoEncoderConfiguration>"
            f"{ptz}</{tag}>")


def profile_or_fault(camera, request):
    token = request.text("ProfileToken")
    profile = camera.profile(token)
    if profile is None:
        raise invalid_arg("ter:NoProfile", f"no profile '{token}'")
    return profile


def get_profiles(camera, request, actions):
    return ("<trt:GetProfilesResponse>"
            + "".join(_profile_xml(camera, p, "trt:Profiles") for p in camera.profiles())
            + "</trt:GetProfilesResponse>")


def get_profile(camera, request, actions):
    return (f"<trt:GetProfileResponse>{_profile_xml(camera, profile_or_fault(camera, request), 'trt:Profile')}"
            "</trt:GetProfileResponse>")


def get_stream_uri(camera, request, actions):
    _, channel, stream, _, _ = profile_or_fault(camera, request)
    protocol = request.text("StreamSetup/Transport/Protocol", "RTSP")
    if protocol not in ("RTSP", "TCP", "UDP", "HTTP"):
        raise invalid_arg("ter:InvalidStreamSetup", f"transport '{protocol}'")
    if request.text("StreamSetup/Stream", "RTP-Unicast") != "RTP-Unicast":
        raise Fault("Receiver", ["ter:ActionNotSupported", "ter:InvalidStreamSetup"],
                    "only RTP-Unicast")
    return ("<trt:GetStreamUriResponse><trt:MediaUri>"
            f"{element('tt:Uri', camera.stream_uri(channel, stream))}"
            "<tt:InvalidAfterConnect>false</tt:InvalidAfterConnect>"
            "<tt:InvalidAfterReboot>false</tt:InvalidAfterReboot><tt:Timeout>PT60S</tt:Timeout>"
            "</trt:MediaUri></trt:GetStreamUriResponse>")


def get_video_sources(camera, request, actions):
    cfg = camera.config
    return ("<trt:GetVideoSourcesResponse>" + "".join(
        f"<trt:VideoSources token=\"VideoSource_{c}\"><tt:Framerate>{cfg.fps}</tt:Framerate>"
        f"<tt:Resolution><tt:Width>{cfg.width}</tt:Width><tt:Height>{cfg.height}</tt:Height>"
        "</tt:Resolution></trt:VideoSources>" for c in range(cfg.channels))
        + "</trt:GetVideoSourcesResponse>")


OPERATIONS = {
    "GetProfiles": get_profiles,
    "GetProfile": get_profile,
    "GetStreamUri": get_stream_uri,
    "GetVideoSources": get_video_sources,
}
