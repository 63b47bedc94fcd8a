"""Misbehaving RTSP peers, for the library's robustness tests. Each speaks
enough RTSP (OPTIONS, DESCRIBE, SETUP with TCP interleaving, PLAY,
GET_PARAMETER, TEARDOWN) to reach PLAY, then sends H.264 over RTP in the
interleaved frames of the RTSP connection, damaged as its kind says:

  lying-length     20 whole frames, then interleaved headers whose lengths
                   lie (65535 with 200 bytes behind it, 0, 5, channel 7),
                   whole frames again for 2 s, then the connection closes
  fua-gaps         frames in FU-A fragments; every frame whose number n has
                   n % 5 == 2 is damaged (a middle fragment missing, the
                   start fragment missing, the end fragment missing, or a
                   start fragment sent twice, in turn); 100 frames, then close
  truncated-frame  10 whole frames, then half an interleaved frame, then close
  silent           accepts the connection and never answers

Frames are self-describing: each is one NAL unit (SPS 0x67 and PPS 0x68
before the IDR 0x65 of frame 0, non-IDR 0x41 after) whose bytes after the
NAL header are 'KVX', the frame number and the NAL unit's length as eight
hexadecimal digits each, then filler byte i = 0x80 | ((frame + i) & 0x7f)
(no zero byte, so no start code inside). Frame n is sent
with RTP timestamp n * 3600 and is 3000 + (n % 7) * 500 bytes long."""
import socket
import struct
import threading
import time

SPS = bytes.fromhex("6742c01e8c8d40a02d0078")
PPS = bytes.fromhex("68ce3c80")
FRAME_SPACING_S = 0.02
FRAGMENT = 1000


def frame_nal(number):
    size = 3000 + (number % 7) * 500
    header = b"\x65" if number == 0 else b"\x41"
    body = b"KVX" + b"%08x%08x" % (number, size)
    filler = bytes(0x80 | ((number + i) & 0x7F) for i in range(size - 1 - len(body)))
    return header + body + filler


class _Rtp:
    def __init__(self):
        self.seq = 1000

    def packet(self, payload, timestamp, marker):
        header = struct.pack(">BBHII", 0x80, (0x80 if marker else 0) | 96, self.seq & 0xFFFF,
                             timestamp & 0xFFFFFFFF, 0x4B564558)
        self.seq += 1
        return header + payload

    def skip(self):
        self.seq += 1


def interleaved(packet, channel=0):
    return b"$" + bytes([channel]) + struct.pack(">H", len(packet)) + packet


def fu_a(nal):
    indicator = (nal[0] & 0xE0) | 28
    kind = nal[0] & 0x1F
    chunks = [nal[1 + i:1 + i + FRAGMENT] for i in range(0, len(nal) - 1, FRAGMENT)]
    out = []
    for index, chunk in enumerate(chunks):
        flags = (0x80 if index == 0 else 0) | (0x40 if index == len(chunks) - 1 else 0)
        out.append(bytes([indicator, flags | kind]) + chunk)
    return out


class _Session:
    def __init__(self, connection, kind, address, port):
        self.connection = connection
        self.kind = kind
        self.base = f"rtsp://{address}:{port}"
        self.rtp = _Rtp()
        self.buffer = b""

    def read_request(self):
        while b"\r\n\r\n" not in self.buffer:
            data = self.connection.recv(4096)
            if not data:
                return None
            self.buffer += data
        head, _, self.buffer = self.buffer.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        length = int(headers.get("content-length", "0") or 0)
        while len(self.buffer) < length:
            data = self.connection.recv(4096)
            if not data:
                return None
            self.buffer += data
        self.buffer = self.buffer[length:]
        return lines[0].split(" ")[0], headers

    def reply(self, cseq, status="200 OK", extra="", body=""):
        text = f"RTSP/1.0 {status}\r\nCSeq: {cseq}\r\n{extra}"
        if body:
            text += f"Content-Type: application/sdp\r\nContent-Length: {len(body)}\r\n"
        self.connection.sendall((text + "\r\n" + body).encode())

    def negotiate(self):
        sdp = ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=bad peer\r\nt=0 0\r\n"
               "m=video 0 RTP/AVP 96\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:96 H264/90000\r\n"
               "a=fmtp:96 packetization-mode=1\r\na=control:track1\r\n")
        while True:
            request = self.read_request()
            if request is None:
                return False
            method, headers = request
            cseq = headers.get("cseq", "0")
            if method == "OPTIONS":
                self.reply(cseq, extra="Public: OPTIONS, DESCRIBE, SETUP, PLAY, GET_PARAMETER, TEARDOWN\r\n")
            elif method == "DESCRIBE":
                self.reply(cseq, extra=f"Content-Base: {self.base}/bad/\r\n", body=sdp)
            elif method == "SETUP":
                if "interleaved" not in headers.get("transport", ""):
                    self.reply(cseq, "461 Unsupported Transport")
                    continue
                self.reply(cseq, extra="Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"
                                       "Session: 4B565831;timeout=60\r\n")
            elif method == "PLAY":
                self.reply(cseq, extra="Session: 4B565831\r\n")
                return True
            else:
                self.reply(cseq, extra="Session: 4B565831\r\n")

    def send_frame(self, number, damage=None):
        nal = frame_nal(number)
        timestamp = number * 3600
        send = self.connection.sendall
        if number == 0:
            send(interleaved(self.rtp.packet(SPS, timestamp, False)))
            send(interleaved(self.rtp.packet(PPS, timestamp, False)))
        if self.kind != "fua-gaps":
            send(interleaved(self.rtp.packet(nal, timestamp, True)))
            return
        fragments = fu_a(nal)
        for index, fragment in enumerate(fragments):
            last = index == len(fragments) - 1
            if damage == "middle" and index == 1:
                self.rtp.skip()
                continue
            if damage == "start" and index == 0:
                self.rtp.skip()
                continue
            if damage == "end" and last:
                self.rtp.skip()
                continue
            send(interleaved(self.rtp.packet(fragment, timestamp, last)))
            if damage == "twice" and index == 0:
                send(interleaved(self.rtp.packet(fragment, timestamp, False)))
        time.sleep(FRAME_SPACING_S)

    def play(self, stop):
        if self.kind == "lying-length":
            for n in range(20):
                self.send_frame(n)
                time.sleep(FRAME_SPACING_S)
            lie = interleaved(self.rtp.packet(b"\x41" + b"\x00" * 180, 20 * 3600, True))
            self.connection.sendall(b"$\x00\xff\xff" + lie[4:])
            self.connection.sendall(b"$\x00\x00\x00$\x00\x00\x05\x80\x60\x00\x01\x00")
            self.connection.sendall(b"$\x07\x00\x10" + b"\xee" * 16)
            end = time.monotonic() + 2.0
            n = 21
            while time.monotonic() < end and not stop.is_set():
                self.send_frame(n)
                time.sleep(FRAME_SPACING_S)
                n += 1
        elif self.kind == "fua-gaps":
            damages = ("middle", "start", "end", "twice")
            for n in range(100):
                if stop.is_set():
                    break
                self.send_frame(n, damages[(n // 5) % 4] if n % 5 == 2 else None)
        elif self.kind == "truncated-frame":
            for n in range(10):
                self.send_frame(n)
                time.sleep(FRAME_SPACING_S)
            whole = interleaved(self.rtp.packet(frame_nal(10), 36000, True))
            self.connection.sendall(whole[: len(whole) // 2])
            time.sleep(0.2)


class BadRtspFront:
    """Serves one misbehaving RTSP peer on the camera's address and RTSP port
    from threads of its own; start and stop from any thread."""

    def __init__(self, camera):
        self.camera = camera
        self._listener = None
        self._stop = threading.Event()
        self._connections = []

    def start(self):
        cfg = self.camera.config
        self._stop.clear()
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((cfg.address, cfg.rtsp_port))
        listener.listen(16)
        self._listener = listener
        threading.Thread(target=self._accept, args=(listener,), daemon=True).start()

    def _accept(self, listener):
        while not self._stop.is_set():
            try:
                connection, _ = listener.accept()
            except OSError:
                return
            self._connections.append(connection)
            self.camera.rtsp_session_opened()
            threading.Thread(target=self._serve, args=(connection,), daemon=True).start()

    def _serve(self, connection):
        cfg = self.camera.config
        try:
            if cfg.media == "silent":
                self._stop.wait(120.0)
                return
            session = _Session(connection, cfg.media, cfg.address, cfg.rtsp_port)
            if session.negotiate():
                session.play(self._stop)
        except OSError:
            pass
        finally:
            connection.close()

    def stop(self):
        self._stop.set()
        if self._listener:
            # shutdown wakes the accepting thread; close alone would leave
            # the port listening while accept() still holds the socket.
            try:
                self._listener.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self._listener.close()
            self._listener = None
        for connection in self._connections:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        self._connections = []
