"""WS-Discovery answers (Probe -> ProbeMatches) for clients that find a
camera by multicast before they talk to it. Only inside a network namespace
whose one interface is the loopback: the emulator refuses it elsewhere, so
no multicast leaves the machine."""
import re
import socket
import struct
import threading
import uuid

GROUP = "239.255.255.250"
PORT = 3702


def only_loopback():
    return [name for _, name in socket.if_nameindex()] == ["lo"]


def _probe_match(camera, relates_to):
    cfg = camera.config
    return (
        '<?xml version="1.0" encoding="UTF-8"?>'
        '<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" '
        'xmlns:a="http://schemas.xmlsoap.org/ws/2004/08/addressing" '
        'xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery" '
        'xmlns:dn="http://www.onvif.org/ver10/network/wsdl"><s:Header>'
        f'<a:MessageID>uuid:{uuid.uuid4()}</a:MessageID><a:RelatesTo>{relates_to}</a:RelatesTo>'
        '<a:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</a:To>'
        '<a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</a:Action>'
        '</s:Header><s:Body><d:ProbeMatches><d:ProbeMatch><a:EndpointReference><a:Address>'
        f'urn:uuid:{uuid.uuid5(uuid.NAMESPACE_URL, cfg.address + ":" + str(cfg.port))}'
        '</a:Address></a:EndpointReference><d:Types>dn:NetworkVideoTransmitter</d:Types>'
        f'<d:Scopes>onvif://www.onvif.org/name/{cfg.name} onvif://www.onvif.org/Profile/Streaming'
        f'</d:Scopes><d:XAddrs>{camera.service_url("device")}</d:XAddrs>'
        '<d:MetadataVersion>1</d:MetadataVersion></d:ProbeMatch></d:ProbeMatches></s:Body>'
        '</s:Envelope>').encode()


class DiscoveryResponder:
    def __init__(self, network):
        if not only_loopback():
            raise OSError("discovery only inside a network namespace with just 'lo'")
        self.network = network
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((GROUP, PORT))
        membership = struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton("127.0.0.1"))
        self.sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
        threading.Thread(target=self._serve, daemon=True, name="discovery").start()

    def _serve(self):
        while True:
            data, sender = self.sock.recvfrom(65536)
            if b"Probe" not in data:
                continue
            match = re.search(rb"MessageID[^>]*>([^<]+)<", data)
            relates_to = match.group(1).decode(errors="replace") if match else ""
            for camera in self.network.cameras:
                if not camera.away():
                    # Twice, as SOAP over UDP repeats unicast messages: a
                    # client must take each device once.
                    answer = _probe_match(camera, relates_to)
                    for _ in range(2):
                        self.sock.sendto(answer, sender)
