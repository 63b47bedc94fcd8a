"""The HTTP side of one camera: a threaded HTTP/1.1 server on the camera's
address and port that hands SOAP requests to the services, applies the
camera's scripted misbehaviours, and can be stopped (every connection closed,
the port refusing) and started again for a reboot."""
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from . import services, soap
from .soap import Fault, fault_envelope

MAX_REQUEST = 1 << 20
OVERSIZE_LIMIT = 256 << 20   # bytes an oversized reply sends at most
SILENT_HOLD_S = 120.0        # how long a silent reply holds a connection


class _Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, camera, actions):
        self.camera = camera
        self.actions = actions
        self.connections = set()            # open sockets, guarded by lock
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        super().__init__(address, _Handler)

    def process_request(self, request, client_address):
        with self.lock:
            self.connections.add(request)
        super().process_request(request, client_address)

    def shutdown_request(self, request):
        with self.lock:
            self.connections.discard(request)
        super().shutdown_request(request)

    def handle_error(self, request, client_address):
        # A client gone in the middle of a reply (a long poll it cut short)
        # is no error of the camera's.
        if isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            return
        super().handle_error(request, client_address)

    def drop_connections(self):
        with self.lock:
            connections = list(self.connections)
        for connection in connections:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 30

    def log_message(self, fmt, *args):  # quiet: tests read the control channel
        pass

    def do_GET(self):
        self._send(405, b"SOAP over POST only\n", "text/plain")

    def do_POST(self):
        length = self.headers.get("Content-Length")
        if length is None or not length.isdigit() or int(length) > MAX_REQUEST:
            self._send(413, fault_envelope(Fault("Sender", ["ter:WellFormed"],
                                                 "Content-Length required, 1 MiB at most")))
            return
        body = self.rfile.read(int(length))
        camera = self.server.camera
        mode = camera.config.misbehaviours
        misbehaviour = None
        if mode:
            operation = services.operation_name(body)
            misbehaviour = mode.get(operation) or mode.get("*")
            if misbehaviour:
                camera.count(f"{operation}!{misbehaviour}")
                self._misbehave(misbehaviour)
                return
        status, reply = services.handle(camera, body, self.server.actions, self.path)
        self._send(status, reply)

    def _send(self, status, body, content_type="application/soap+xml; charset=utf-8"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def _misbehave(self, mode):
        self.close_connection = True
        if mode == "not-xml":
            self._send(200, b"<html><body>Camera busy, this is not a SOAP reply</body>\n",
                       "text/html")
        elif mode == "fault":
            self._send(500, fault_envelope(Fault("Receiver", ["ter:Action"], "scripted fault")))
        elif mode == "truncated":
            whole = soap.envelope("<tds:GetSystemDateAndTimeResponse>" + "<x/>" * 200
                                           + "</tds:GetSystemDateAndTimeResponse>")
            self.send_response(200)
            self.send_header("Content-Type", "application/soap+xml")
            self.send_header("Content-Length", str(len(whole)))
            self.end_headers()
            self.wfile.write(whole[: len(whole) // 2])
        elif mode == "oversized":
            self._oversized()
        elif mode == "silent":
            self.server.stopping.wait(SILENT_HOLD_S)
        elif mode == "not-http":
            self.wfile.write(b"SSH-2.0-NotAWebServer\r\n\x00\xff\xfe garbage\r\n\r\n")
        # "empty": close without a byte

    def _oversized(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/soap+xml")
        self.send_header("Content-Length", str(OVERSIZE_LIMIT * 4))
        self.end_headers()
        chunk = b"<!--" + b"x" * 65528 + b"-->"
        sent = 0
        try:
            self.wfile.write(soap.ENVELOPE_OPEN.encode())
            while sent < OVERSIZE_LIMIT and not self.server.stopping.is_set():
                self.wfile.write(chunk)
                sent += len(chunk)
        except OSError:
            pass
        self.server.camera.count(f"oversized-sent:{sent >> 20}MiB")


class HttpFront:
    """Start and stop are called from any thread, not concurrently."""

    def __init__(self, camera, actions):
        self.camera = camera
        self.actions = actions
        self._server = None
        self._thread = None

    def start(self):
        cfg = self.camera.config
        deadline = time.monotonic() + 5.0
        while True:
            try:
                self._server = _Server((cfg.address, cfg.port), self.camera, self.actions)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
        self._thread = threading.Thread(target=self._server.serve_forever,
                                        kwargs={"poll_interval": 0.1}, daemon=True,
                                        name=f"http-{cfg.address}:{cfg.port}")
        self._thread.start()

    def stop(self):
        server, self._server = self._server, None
        if server is None:
            return
        server.stopping.set()
        server.shutdown()
        server.server_close()
        server.drop_connections()
        self._thread.join(5.0)
