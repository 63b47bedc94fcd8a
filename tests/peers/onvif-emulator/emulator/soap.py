"""SOAP 1.2 envelopes: reading a request (its operation and WS-Security
UsernameToken), checking the token's digest against a camera's user, its
password and its clock, and writing replies and faults."""
import base64
import hashlib
import threading
import time
import xml.etree.ElementTree as ET
from datetime import datetime, timezone
from xml.sax.saxutils import escape

NS = {
    "s": "http://www.w3.org/2003/05/soap-envelope",
    "tds": "http://www.onvif.org/ver10/device/wsdl",
    "trt": "http://www.onvif.org/ver10/media/wsdl",
    "tptz": "http://www.onvif.org/ver20/ptz/wsdl",
    "tt": "http://www.onvif.org/ver10/schema",
    "ter": "http://www.onvif.org/ver10/error",
    "tev": "http://www.onvif.org/ver10/events/wsdl",
    "wsnt": "http://docs.oasis-open.org/wsn/b-2",
    "wsa": "http://www.w3.org/2005/08/addressing",
    "tns1": "http://www.onvif.org/ver10/topics",
    "wsse": "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd",
    "wsu": "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd",
}
DIGEST_TYPE = ("http://docs.oasis-open.org/wss/2004/01/"
               "oasis-200401-wss-username-token-profile-1.0#PasswordDigest")


class Fault(Exception):
    """A SOAP fault: code Sender or Receiver, ONVIF subcodes, reason text."""

    def __init__(self, code, subcodes, reason):
        super().__init__(reason)
        self.code = code
        self.subcodes = subcodes
        self.reason = reason
        self.logged = True  # written to stderr when it is answered

    @property
    def http_status(self):
        return 400 if self.code == "Sender" else 500


def not_authorized(reason):
    return Fault("Sender", ["ter:NotAuthorized"], reason)


def invalid_arg(subcode, reason):
    return Fault("Sender", ["ter:InvalidArgVal", subcode], reason)


class Request:
    def __init__(self, body_bytes):
        try:
            self.root = ET.fromstring(body_bytes)
        except ET.ParseError as error:
            raise Fault("Sender", ["ter:WellFormed"], f"not XML: {error}") from None
        if self.root.tag != f"{{{NS['s']}}}Envelope":
            raise Fault("Sender", ["ter:WellFormed"], "not a SOAP 1.2 envelope")
        body = self.root.find("s:Body", NS)
        if body is None or len(body) == 0:
            raise Fault("Sender", ["ter:WellFormed"], "empty SOAP body")
        self.operation_element = body[0]
        namespace, _, local = self.operation_element.tag[1:].partition("}")
        self.namespace = namespace
        self.operation = local

    def text(self, path, default=None):
        """Text of the first element on a path of local names under the
        operation element ('StreamSetup/Transport/Protocol')."""
        element = self.find(path)
        if element is None or element.text is None:
            return default
        return element.text.strip()

    def find(self, path):
        element = self.operation_element
        for name in path.split("/"):
            element = next((c for c in element if c.tag.rpartition("}")[2] == name), None)
            if element is None:
                return None
        return element

    def attribute(self, path, name, default=None):
        element = self.find(path)
        return default if element is None else element.get(name, default)

    def message_id(self):
        """The WS-Addressing MessageID header's text, or None without one."""
        element = self.root.find("s:Header/wsa:MessageID", NS)
        return None if element is None else (element.text or "").strip()

    def username_token(self):
        return self.root.find("s:Header/wsse:Security/wsse:UsernameToken", NS)


def parse_xsd_datetime(text):
    text = text.strip()
    if text.endswith("Z"):
        text = text[:-1] + "+00:00"
    when = datetime.fromisoformat(text)
    if when.tzinfo is None:
        when = when.replace(tzinfo=timezone.utc)
    return when


class TokenChecker:
    """Checks WS-Security UsernameTokens for one camera: PasswordDigest
    only, Created within the window of the camera's clock, each nonce once."""

    def __init__(self, user, password, clock, window_s, replay_check=True):
        self._replay_check = replay_check
        self._user = user
        self._password = password
        self._clock = clock
        self._window = window_s
        self._lock = threading.Lock()  # guards _nonces
        self._nonces = {}              # nonce -> host monotonic time seen
        self.rejected = 0

    def check(self, request):
        try:
            self._check(request)
        except Fault:
            self.rejected += 1
            raise

    def _check(self, request):
        token = request.username_token()
        if token is None:
            raise not_authorized("a UsernameToken is required")
        user = token.findtext("wsse:Username", "", NS).strip()
        password = token.find("wsse:Password", NS)
        nonce_text = token.findtext("wsse:Nonce", "", NS).strip()
        created_text = token.findtext("wsu:Created", "", NS).strip()
        if password is None or password.get("Type") != DIGEST_TYPE:
            raise not_authorized("PasswordDigest is required")
        if not nonce_text or not created_text:
            raise not_authorized("Nonce and Created are required")
        try:
            nonce = base64.b64decode(nonce_text, validate=True)
            created = parse_xsd_datetime(created_text)
        except ValueError:
            raise not_authorized("unreadable Nonce or Created") from None
        skew = created.timestamp() - self._clock.now()
        if abs(skew) > self._window:
            raise not_authorized(f"Created is {skew:+.1f} s from the device's clock")
        expected = base64.b64encode(hashlib.sha1(
            nonce + created_text.encode() + self._password.encode()).digest()).decode()
        if user != self._user or (password.text or "").strip() != expected:
            raise not_authorized("wrong user name or password")
        now = time.monotonic()
        with self._lock:
            for seen in [n for n, t in self._nonces.items() if now - t > 4 * self._window]:
                del self._nonces[seen]
            if self._replay_check and nonce in self._nonces:
                raise not_authorized("nonce used before")
            self._nonces[nonce] = now


ENVELOPE_OPEN = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<s:Envelope "
                 + " ".join(f'xmlns:{p}="{u}"' for p, u in NS.items() if p not in ("wsse", "wsu"))
                 + "><s:Body>")
ENVELOPE_CLOSE = "</s:Body></s:Envelope>\n"


def envelope(body_xml):
    return (ENVELOPE_OPEN + body_xml + ENVELOPE_CLOSE).encode()


def fault_envelope(fault):
    subcodes = ""
    for subcode in reversed(fault.subcodes):
        subcodes = f"<s:Subcode><s:Value>{subcode}</s:Value>{subcodes}</s:Subcode>"
    return envelope(f"<s:Fault><s:Code><s:Value>s:{fault.code}</s:Value>{subcodes}</s:Code>"
                    f"<s:Reason><s:Text xml:lang=\"en\">{escape(fault.reason)}</s:Text>"
                    f"</s:Reason></s:Fault>")


def element(tag, value):
    return f"<{tag}>{escape(str(value))}</{tag}>"
