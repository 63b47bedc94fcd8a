"""One PTZ head: position in the generic spaces (pan and tilt -1..1, zoom
0..1), continuous moves integrated over time, presets and a home position.
Thread-safe: every method takes the head's lock."""
import threading
import time

# Generic-space units per second at velocity 1.
PAN_TILT_RATE = 0.5
ZOOM_RATE = 0.25


def _clamp(value, low, high):
    return max(low, min(high, value))


class PtzHead:
    def __init__(self):
        self._lock = threading.Lock()  # guards every field below
        self._position = [0.0, 0.0, 0.0]
        self._velocity = [0.0, 0.0, 0.0]
        self._since = time.monotonic()
        self._until = None              # monotonic end of a timed move
        self._presets = {}              # token -> (name, position)
        self._next_preset = 1
        self._home = (0.0, 0.0, 0.0)
        self.moves = 0                  # ContinuousMove requests taken

    def _settle(self):
        now = time.monotonic()
        end = now if self._until is None else min(now, self._until)
        span = max(0.0, end - self._since)
        pan, tilt, zoom = self._position
        vp, vt, vz = self._velocity
        self._position = [_clamp(pan + vp * PAN_TILT_RATE * span, -1.0, 1.0),
                          _clamp(tilt + vt * PAN_TILT_RATE * span, -1.0, 1.0),
                          _clamp(zoom + vz * ZOOM_RATE * span, 0.0, 1.0)]
        self._since = now
        if self._until is not None and now >= self._until:
            self._velocity = [0.0, 0.0, 0.0]
            self._until = None

    def move(self, pan, tilt, zoom, timeout_s=None):
        with self._lock:
            self._settle()
            self._velocity = [_clamp(pan, -1, 1), _clamp(tilt, -1, 1), _clamp(zoom, -1, 1)]
            self._until = None if timeout_s is None else time.monotonic() + timeout_s
            self.moves += 1

    def stop(self, pan_tilt=True, zoom=True):
        with self._lock:
            self._settle()
            if pan_tilt:
                self._velocity[0] = self._velocity[1] = 0.0
            if zoom:
                self._velocity[2] = 0.0

    def status(self):
        """(pan, tilt, zoom, pan_tilt_moving, zoom_moving)"""
        with self._lock:
            self._settle()
            return (*self._position, any(self._velocity[:2]), bool(self._velocity[2]))

    def jump(self, position):
        with self._lock:
            self._settle()
            self._velocity = [0.0, 0.0, 0.0]
            self._until = None
            self._position = [_clamp(position[0], -1, 1), _clamp(position[1], -1, 1),
                              _clamp(position[2], 0, 1)]

    def set_preset(self, name=None, token=None):
        """Stores the current position; returns the token (None: unknown token)."""
        with self._lock:
            self._settle()
            if token and token not in self._presets:
                return None
            if not token:
                token = f"Preset_{self._next_preset}"
                self._next_preset += 1
            self._presets[token] = (name or token, tuple(self._position))
            return token

    def preset(self, token):
        with self._lock:
            entry = self._presets.get(token)
        return None if entry is None else entry[1]

    def remove_preset(self, token):
        with self._lock:
            return self._presets.pop(token, None) is not None

    def presets(self):
        with self._lock:
            return dict(self._presets)

    def home(self):
        with self._lock:
            return self._home

    def set_home(self):
        with self._lock:
            self._settle()
            self._home = tuple(self._position)

    def snapshot(self):
        pan, tilt, zoom, moving, zooming = self.status()
        with self._lock:
            return {"pan": round(pan, 4), "tilt": round(tilt, 4), "zoom": round(zoom, 4),
                    "moving": moving or zooming, "moves": self.moves,
                    "presets": {t: list(p) for t, (_, p) in self._presets.items()}}
