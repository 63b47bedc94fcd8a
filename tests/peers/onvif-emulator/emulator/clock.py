"""A camera's clock: the host's UTC clock plus an offset that
SetSystemDateAndTime and the control channel change, with the time-zone and
daylight-saving settings the camera reports back. Thread-safe."""
import re
import threading
import time
from datetime import datetime, timedelta, timezone


def posix_tz_offset(tz):
    """Standard-time offset east of UTC in seconds of a POSIX TZ string
    ('CET-1CEST,...' -> +3600); 0 when it cannot be read."""
    match = re.match(r"^[A-Za-z<>+\-0-9]*?[A-Za-z>]([+-]?\d{1,2})(?::(\d{2}))?", tz or "")
    if not match:
        return 0
    hours = int(match.group(1))
    minutes = int(match.group(2) or 0)
    sign = -1 if hours > 0 or match.group(1).startswith("+") else 1
    return sign * (abs(hours) * 3600 + minutes * 60)


class CameraClock:
    def __init__(self, offset_s=0.0, tz="CET-1CEST,M3.5.0,M10.5.0/3", dst=False):
        self._lock = threading.Lock()  # guards the fields below
        self._offset = float(offset_s)
        self.tz = tz
        self.dst = dst
        self.kind = "Manual"
        self.sets = 0                  # SetSystemDateAndTime requests taken

    def now(self):
        """The camera's UTC time as seconds since the epoch."""
        with self._lock:
            return time.time() + self._offset

    def now_utc(self):
        return datetime.fromtimestamp(self.now(), timezone.utc)

    def local(self):
        return self.now_utc() + timedelta(seconds=posix_tz_offset(self.tz))

    def offset(self):
        with self._lock:
            return self._offset

    def set_offset(self, offset_s):
        with self._lock:
            self._offset = float(offset_s)

    def set_utc(self, when, kind, tz, dst):
        """Sets the clock to the UTC datetime `when` (None keeps it)."""
        with self._lock:
            if when is not None:
                self._offset = when.timestamp() - time.time()
            if tz is not None:
                self.tz = tz
            if dst is not None:
                self.dst = dst
            self.kind = kind
            self.sets += 1

    def snapshot(self):
        with self._lock:
            return {"offset_s": round(self._offset, 3), "utc": time.time() + self._offset,
                    "tz": self.tz, "dst": self.dst, "type": self.kind, "sets": self.sets}
