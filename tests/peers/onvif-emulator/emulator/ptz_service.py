"""PTZ service operations (ver20/ptz/wsdl) on the head of the profile's
channel."""
import re

from .media_service import profile_or_fault
from .soap import Fault, element, invalid_arg

PAN_TILT_POSITION = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace"
ZOOM_POSITION = "http://www.onvif.org/ver10/tptz/ZoomSpaces/PositionGenericSpace"


def parse_duration(text):
    """xs:duration of hours, minutes and seconds ('PT1M2.5S') in seconds."""
    match = re.fullmatch(r"P(?:T(?:(\d+)H)?(?:(\d+)M)?(?:(\d+(?:\.\d+)?)S)?)?", text or "")
    if not match or text in ("P", "PT"):
        raise invalid_arg("ter:InvalidDuration", f"duration '{text}'")
    hours, minutes, seconds = match.groups()
    return int(hours or 0) * 3600 + int(minutes or 0) * 60 + float(seconds or 0)


def _number(request, path, name, default=0.0):
    value = request.attribute(path, name)
    if value is None:
        return default
    try:
        return float(value)
    except ValueError:
        raise invalid_arg("ter:InvalidVelocity", f"{path}@{name} '{value}'") from None


def _head(camera, request):
    if not camera.config.ptz:
        raise Fault("Receiver", ["ter:ActionNotSupported", "ter:PTZNotSupported"], "no PTZ")
    return camera.heads[profile_or_fault(camera, request)[1]]


def _position_xml(tag, position):
    pan, tilt, zoom = position
    return (f"<{tag}><tt:PanTilt x=\"{pan:.4f}\" y=\"{tilt:.4f}\" space=\"{PAN_TILT_POSITION}\"/>"
            f"<tt:Zoom x=\"{zoom:.4f}\" space=\"{ZOOM_POSITION}\"/></{tag}>")


def continuous_move(camera, request, actions):
    head = _head(camera, request)
    if request.find("Velocity") is None:
        raise invalid_arg("ter:InvalidVelocity", "Velocity is required")
    timeout = request.text("Timeout")
    head.move(_number(request, "Velocity/PanTilt", "x"), _number(request, "Velocity/PanTilt", "y"),
              _number(request, "Velocity/Zoom", "x"),
              None if timeout is None else parse_duration(timeout))
    return "<tptz:ContinuousMoveResponse/>"


def stop(camera, request, actions):
    head = _head(camera, request)
    head.stop(request.text("PanTilt", "true") in ("true", "1"),
              request.text("Zoom", "true") in ("true", "1"))
    return "<tptz:StopResponse/>"


def absolute_move(camera, request, actions):
    head = _head(camera, request)
    pan, tilt, zoom, _, _ = head.status()
    head.jump((_number(request, "Position/PanTilt", "x", pan),
               _number(request, "Position/PanTilt", "y", tilt),
               _number(request, "Position/Zoom", "x", zoom)))
    return "<tptz:AbsoluteMoveResponse/>"


def get_status(camera, request, actions):
    pan, tilt, zoom, moving, zooming = _head(camera, request).status()
    utc = camera.clock.now_utc().strftime("%Y-%m-%dT%H:%M:%SZ")
    return ("<tptz:GetStatusResponse><tptz:PTZStatus>"
            f"{_position_xml('tt:Position', (pan, tilt, zoom))}<tt:MoveStatus>"
            f"<tt:PanTilt>{'MOVING' if moving else 'IDLE'}</tt:PanTilt>"
            f"<tt:Zoom>{'MOVING' if zooming else 'IDLE'}</tt:Zoom></tt:MoveStatus>"
            f"{element('tt:UtcTime', utc)}</tptz:PTZStatus></tptz:GetStatusResponse>")


def set_preset(camera, request, actions):
    head = _head(camera, request)
    token = head.set_preset(request.text("PresetName"), request.text("PresetToken"))
    if token is None:
        raise invalid_arg("ter:NoToken", "no such preset token")
    return f"<tptz:SetPresetResponse>{element('tptz:PresetToken', token)}</tptz:SetPresetResponse>"


def goto_preset(camera, request, actions):
    head = _head(camera, request)
    position = head.preset(request.text("PresetToken"))
    if position is None:
        raise invalid_arg("ter:NoToken", "no such preset token")
    head.jump(position)
    return "<tptz:GotoPresetResponse/>"


def remove_preset(camera, request, actions):
    if not _head(camera, request).remove_preset(request.text("PresetToken")):
        raise invalid_arg("ter:NoToken", "no such preset token")
    return "<tptz:RemovePresetResponse/>"


def get_presets(camera, request, actions):
    presets = _head(camera, request).presets()
    return ("<tptz:GetPresetsResponse>" + "".join(
        f"<tptz:Preset token=\"{token}\">{element('tt:Name', name)}"
        f"{_position_xml('tt:PTZPosition', position)}</tptz:Preset>"
        for token, (name, position) in presets.items()) + "</tptz:GetPresetsResponse>")


def goto_home_position(camera, request, actions):
    head = _head(camera, request)
    head.jump(head.home())
    return "<tptz:GotoHomePositionResponse/>"


def set_home_position(camera, request, actions):
    _head(camera, request).set_home()
    return "<tptz:SetHomePositionResponse/>"


def get_nodes(camera, request, actions):
    if not camera.config.ptz:
        raise Fault("Receiver", ["ter:ActionNotSupported", "ter:PTZNotSupported"], "no PTZ")
    return ("<tptz:GetNodesResponse>" + "".join(
        f"<tptz:PTZNode token=\"PTZNode_{c}\" FixedHomePosition=\"false\">"
        f"<tt:Name>head {c}</tt:Name><tt:SupportedPTZSpaces/>"
        "<tt:MaximumNumberOfPresets>32</tt:MaximumNumberOfPresets>"
        "<tt:HomeSupported>true</tt:HomeSupported></tptz:PTZNode>"
        for c in range(camera.config.channels)) + "</tptz:GetNodesResponse>")


OPERATIONS = {
    "ContinuousMove": continuous_move,
    "Stop": stop,
    "AbsoluteMove": absolute_move,
    "GetStatus": get_status,
    "SetPreset": set_preset,
    "GotoPreset": goto_preset,
    "RemovePreset": remove_preset,
    "GetPresets": get_presets,
    "GotoHomePosition": goto_home_position,
    "SetHomePosition": set_home_position,
    "GetNodes": get_nodes,
}
