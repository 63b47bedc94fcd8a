"""The control channel for tests and the demo: HTTP on 127.0.0.1, JSON
replies.

  GET  /state                         every camera's state
  GET  /state?camera=K                one camera (index, address or name)
  GET  /state?camera=K&format=lines   the same as 'key=value' lines, nested
                                      keys joined by '.' (ptz.0.pan=0.25);
                                      events.subscriptions: the camera's live
                                      subscriptions (lapsed ones not counted),
                                      requests.OP!no-message-id: OP refused
                                      for want of a wsa:MessageID
  POST /reboot?camera=K&seconds=S     reboot now, away for S seconds
  POST /clock?camera=K&offset=S       camera clock = host clock + S
  POST /ptz?camera=K&channel=C&pan=P&tilt=T&zoom=Z   put a head somewhere
  POST /event?camera=K&channel=C&topic=T&state=1|0   raise (1) or clear (0)
                                      an event (topics in events.py)
  POST /quit                          end the emulator
"""
import json
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse


def _flatten(value, prefix=""):
    """[(dotted key, text)] of a JSON-like value; booleans as 0 and 1."""
    if isinstance(value, dict):
        items = value.items()
    elif isinstance(value, list):
        items = enumerate(value)
    else:
        text = str(int(value)) if isinstance(value, bool) else str(value)
        return [(prefix, text)]
    out = []
    for key, item in items:
        out += _flatten(item, f"{prefix}.{key}" if prefix else str(key))
    return out


class _Handler(BaseHTTPRequestHandler):
    def log_message(self, fmt, *args):
        pass

    def _reply(self, status, value, lines=False):
        if lines:
            body = "".join(f"{k}={v}\n" for k, v in _flatten(value)).encode()
        else:
            body = (json.dumps(value, indent=1) + "\n").encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def _query(self):
        url = urlparse(self.path)
        return url.path, {k: v[-1] for k, v in parse_qs(url.query).items()}

    def _camera(self, query):
        camera = self.server.network.find(query.get("camera", ""))
        if camera is None:
            self._reply(404, {"error": f"no camera '{query.get('camera', '')}'"})
        return camera

    def do_GET(self):
        path, query = self._query()
        if path != "/state":
            self._reply(404, {"error": "GET /state only"})
            return
        network = self.server.network
        if "camera" in query:
            camera = self._camera(query)
            if camera:
                self._reply(200, camera.snapshot(), query.get("format") == "lines")
            return
        self._reply(200, {"cameras": [c.snapshot() for c in network.cameras]})

    def do_POST(self):
        path, query = self._query()
        try:
            if path == "/quit":
                self._reply(200, {"ok": True})
                self.server.quit()
                return
            camera = self._camera(query)
            if camera is None:
                return
            if path == "/reboot":
                self.server.network.reboot(camera, float(query.get("seconds", "3")))
            elif path == "/clock":
                camera.clock.set_offset(float(query["offset"]))
            elif path == "/event":
                channel = int(query.get("channel", "0"))
                if not 0 <= channel < camera.config.channels:
                    raise ValueError(f"no channel {channel}")
                camera.events.raise_event(query.get("topic", "motion"), channel,
                                          query.get("state", "1") not in ("0", "false"))
            elif path == "/ptz":
                head = camera.heads[int(query.get("channel", "0"))]
                head.jump((float(query.get("pan", 0)), float(query.get("tilt", 0)),
                           float(query.get("zoom", 0))))
            else:
                self._reply(404, {"error": f"unknown {path}"})
                return
            self._reply(200, camera.snapshot())
        except (KeyError, ValueError, IndexError) as error:
            self._reply(400, {"error": f"bad request: {error}"})


class ControlServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, port, network, quit_function):
        self.network = network
        self.quit = quit_function
        super().__init__(("127.0.0.1", port), _Handler)
        threading.Thread(target=self.serve_forever, daemon=True, name="control").start()
