"""Device service operations (ver10/device/wsdl)."""
from datetime import datetime, timezone

from .soap import element, invalid_arg


def _date_time(tag, when):
    return (f"<tt:{tag}><tt:Time>{element('tt:Hour', when.hour)}{element('tt:Minute', when.minute)}"
            f"{element('tt:Second', when.second)}</tt:Time><tt:Date>{element('tt:Year', when.year)}"
            f"{element('tt:Month', when.month)}{element('tt:Day', when.day)}</tt:Date></tt:{tag}>")


def get_system_date_and_time(camera, request, actions):
    clock = camera.clock
    dst = "true" if clock.dst else "false"
    return ("<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime>"
            f"<tt:DateTimeType>{clock.kind}</tt:DateTimeType>"
            f"<tt:DaylightSavings>{dst}</tt:DaylightSavings>"
            f"<tt:TimeZone>{element('tt:TZ', clock.tz)}</tt:TimeZone>"
            f"{_date_time('UTCDateTime', clock.now_utc())}{_date_time('LocalDateTime', clock.local())}"
            "</tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>")


def _int(request, path):
    text = request.text(path)
    try:
        return int(text)
    except (TypeError, ValueError):
        raise invalid_arg("ter:InvalidDateTime", f"{path} missing or not a number") from None


def set_system_date_and_time(camera, request, actions):
    kind = request.text("DateTimeType")
    if kind not in ("Manual", "NTP"):
        raise invalid_arg("ter:InvalidDateTime", "DateTimeType must be Manual or NTP")
    dst_text = request.text("DaylightSavings")
    if dst_text not in ("true", "false", "1", "0"):
        raise invalid_arg("ter:InvalidDateTime", "DaylightSavings must be a boolean")
    tz = request.text("TimeZone/TZ")
    when = None
    if kind == "Manual":
        if request.find("UTCDateTime") is None:
            raise invalid_arg("ter:InvalidDateTime", "Manual needs UTCDateTime")
        parts = [_int(request, f"UTCDateTime/{p}") for p in
                 ("Date/Year", "Date/Month", "Date/Day", "Time/Hour", "Time/Minute", "Time/Second")]
        try:
            when = datetime(*parts, tzinfo=timezone.utc)
        except ValueError as error:
            raise invalid_arg("ter:InvalidDateTime", f"not a date: {error}") from None
    camera.clock.set_utc(when, kind, tz, dst_text in ("true", "1"))
    return "<tds:SetSystemDateAndTimeResponse/>"


def get_capabilities(camera, request, actions):
    ptz = (f"<tt:PTZ>{element('tt:XAddr', camera.service_url('ptz'))}</tt:PTZ>"
           if camera.config.ptz else "")
    return ("<tds:GetCapabilitiesResponse><tds:Capabilities>"
            f"<tt:Device>{element('tt:XAddr', camera.service_url('device'))}"
            "<tt:System><tt:DiscoveryResolve>false</tt:DiscoveryResolve><tt:DiscoveryBye>false"
            "</tt:DiscoveryBye><tt:RemoteDiscovery>false</tt:RemoteDiscovery><tt:SystemBackup>"
            "false</tt:SystemBackup><tt:SystemLogging>false</tt:SystemLogging><tt:FirmwareUpgrade>"
            "false</tt:FirmwareUpgrade><tt:SupportedVersions><tt:Major>2</tt:Major><tt:Minor>40"
            "</tt:Minor></tt:SupportedVersions></tt:System></tt:Device>"
            f"<tt:Media>{element('tt:XAddr', camera.service_url('media'))}"
            "<tt:StreamingCapabilities><tt:RTPMulticast>false</tt:RTPMulticast><tt:RTP_TCP>true"
            "</tt:RTP_TCP><tt:RTP_RTSP_TCP>true</tt:RTP_RTSP_TCP></tt:StreamingCapabilities>"
            f"</tt:Media>{ptz}<tt:Events>{element('tt:XAddr', camera.service_url('events'))}"
            "<tt:WSSubscriptionPolicySupport>false</tt:WSSubscriptionPolicySupport>"
            "<tt:WSPullPointSupport>true</tt:WSPullPointSupport>"
            "<tt:WSPausableSubscriptionManagerInterfaceSupport>false"
            "</tt:WSPausableSubscriptionManagerInterfaceSupport></tt:Events>"
            "</tds:Capabilities></tds:GetCapabilitiesResponse>")


def get_services(camera, request, actions):
    include = request.text("IncludeCapability", "false") in ("true", "1")
    services = [("http://www.onvif.org/ver10/device/wsdl", "device", 2, 40),
                ("http://www.onvif.org/ver10/media/wsdl", "media", 2, 40),
                ("http://www.onvif.org/ver10/events/wsdl", "events", 2, 40)]
    if camera.config.ptz:
        services.append(("http://www.onvif.org/ver20/ptz/wsdl", "ptz", 2, 40))
    out = ["<tds:GetServicesResponse>"]
    for namespace, name, major, minor in services:
        capabilities = "<tds:Capabilities/>" if include else ""
        out.append(f"<tds:Service>{element('tds:Namespace', namespace)}"
                   f"{element('tds:XAddr', camera.service_url(name))}{capabilities}"
                   f"<tds:Version><tt:Major>{major}</tt:Major><tt:Minor>{minor}</tt:Minor>"
                   "</tds:Version></tds:Service>")
    out.append("</tds:GetServicesResponse>")
    return "".join(out)


def get_device_information(camera, request, actions):
    cfg = camera.config
    return ("<tds:GetDeviceInformationResponse><tds:Manufacturer>Kvex test bench</tds:Manufacturer>"
            f"{element('tds:Model', 'Emulated camera ' + cfg.codec.upper())}"
            "<tds:FirmwareVersion>1.0</tds:FirmwareVersion>"
            f"{element('tds:SerialNumber', 'EMU-%03d' % camera.index)}"
            f"{element('tds:HardwareId', cfg.name)}</tds:GetDeviceInformationResponse>")


def get_hostname(camera, request, actions):
    return ("<tds:GetHostnameResponse><tds:HostnameInformation><tt:FromDHCP>false</tt:FromDHCP>"
            f"{element('tt:Name', camera.config.name)}</tds:HostnameInformation>"
            "</tds:GetHostnameResponse>")


def get_scopes(camera, request, actions):
    scopes = ["onvif://www.onvif.org/Profile/Streaming",
              f"onvif://www.onvif.org/name/{camera.config.name}",
              "onvif://www.onvif.org/hardware/emulator"]
    return ("<tds:GetScopesResponse>" + "".join(
        f"<tds:Scopes><tt:ScopeDef>Fixed</tt:ScopeDef>{element('tt:ScopeItem', s)}</tds:Scopes>"
        for s in scopes) + "</tds:GetScopesResponse>")


def system_reboot(camera, request, actions):
    actions.reboot(camera, camera.config.reboot_ms / 1000.0, delay_s=0.5)
    return "<tds:SystemRebootResponse><tds:Message>Rebooting</tds:Message></tds:SystemRebootResponse>"


def get_network_interfaces(camera, request, actions):
    return ("<tds:GetNetworkInterfacesResponse><tds:NetworkInterfaces token=\"lo\">"
            "<tt:Enabled>true</tt:Enabled><tt:IPv4><tt:Enabled>true</tt:Enabled><tt:Config>"
            f"<tt:Manual>{element('tt:Address', camera.config.address)}<tt:PrefixLength>8"
            "</tt:PrefixLength></tt:Manual><tt:DHCP>false</tt:DHCP></tt:Config></tt:IPv4>"
            "</tds:NetworkInterfaces></tds:GetNetworkInterfacesResponse>")


OPERATIONS = {
    "GetSystemDateAndTime": get_system_date_and_time,
    "SetSystemDateAndTime": set_system_date_and_time,
    "GetCapabilities": get_capabilities,
    "GetServices": get_services,
    "GetDeviceInformation": get_device_information,
    "GetHostname": get_hostname,
    "GetScopes": get_scopes,
    "SystemReboot": system_reboot,
    "GetNetworkInterfaces": get_network_interfaces,
}
