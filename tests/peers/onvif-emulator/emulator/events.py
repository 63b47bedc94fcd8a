"""Events of one camera (ONVIF events service, PullPoint interface): the
state of each property (motion, tamper, video loss per video source; the
digital inputs), the PullPoint subscriptions with their queues and
termination times, and the motion schedule. A reboot forgets every
subscription, as a real camera does.

Topics, one row each (what the control channel's topic= names):
  motion     tns1:VideoSource/MotionAlarm                     Source=VideoSource_<c>  State
  tamper     tns1:VideoSource/GlobalSceneChange/ImagingService Source=VideoSource_<c> State
  videoloss  tns1:VideoSource/SignalLoss                      Source=VideoSource_<c>  State
  input      tns1:Device/Trigger/DigitalInput                 InputToken=DigitalInput_<c> LogicalState
"""
import itertools
import threading
import time
from datetime import datetime, timezone

TOPICS = {
    "motion": ("tns1:VideoSource/MotionAlarm", "Source", "VideoSource_{}", "State"),
    "tamper": ("tns1:VideoSource/GlobalSceneChange/ImagingService", "Source", "VideoSource_{}", "State"),
    "videoloss": ("tns1:VideoSource/SignalLoss", "Source", "VideoSource_{}", "State"),
    "input": ("tns1:Device/Trigger/DigitalInput", "InputToken", "DigitalInput_{}", "LogicalState"),
}
QUEUE_LIMIT = 1000          # messages kept per subscription
MAX_TERMINATION_S = 3600.0  # longest subscription granted
_ids = itertools.count(1)


# What pull() returns for a subscription that ended while the pull waited.
ENDED_WHILE_WAITING = "ended while waiting"


class Subscription:
    def __init__(self, termination_s):
        self.id = next(_ids)
        self.queue = []
        self.expires = time.monotonic() + termination_s
        self.pulls = 0
        self.renewals = 0


class EventHub:
    def __init__(self, camera):
        self._camera = camera
        self._lock = threading.Condition()  # guards every field below
        self._states = {}                   # (topic, channel) -> bool
        self._subscriptions = {}            # id -> Subscription
        self.created = 0
        self.renewed = 0
        self.unsubscribed = 0
        self.raised = 0
        self.cleared = 0
        for channel in range(camera.config.channels):
            for topic in ("motion", "tamper", "videoloss"):
                self._states[(topic, channel)] = False
        cfg = camera.config
        if cfg.motion_period_ms > 0:
            threading.Thread(target=self._schedule, daemon=True,
                             name=f"motion-{cfg.address}").start()

    # ---- messages ------------------------------------------------------
    def _message(self, topic, channel, state, operation):
        name, source_item, source_format, data_item = TOPICS[topic]
        when = datetime.fromtimestamp(self._camera.clock.now(), timezone.utc)
        return (f"<wsnt:NotificationMessage><wsnt:Topic Dialect=\"http://www.onvif.org/ver10/tev/"
                f"topicExpression/ConcreteSet\">{name}</wsnt:Topic><wsnt:Message>"
                f"<tt:Message UtcTime=\"{when.strftime('%Y-%m-%dT%H:%M:%SZ')}\" "
                f"PropertyOperation=\"{operation}\"><tt:Source><tt:SimpleItem Name=\"{source_item}\" "
                f"Value=\"{source_format.format(channel)}\"/></tt:Source><tt:Data>"
                f"<tt:SimpleItem Name=\"{data_item}\" Value=\"{'true' if state else 'false'}\"/>"
                "</tt:Data></tt:Message></wsnt:Message></wsnt:NotificationMessage>")

    def raise_event(self, topic, channel, state):
        """Sets a property; every subscription gets a Changed message."""
        if topic not in TOPICS:
            raise ValueError(f"topic: one of {', '.join(TOPICS)}")
        with self._lock:
            self._states[(topic, channel)] = bool(state)
            if state:
                self.raised += 1
            else:
                self.cleared += 1
            message = self._message(topic, channel, state, "Changed")
            for subscription in self._subscriptions.values():
                if len(subscription.queue) < QUEUE_LIMIT:
                    subscription.queue.append(message)
            self._lock.notify_all()

    # ---- subscriptions ---------------------------------------------------
    def _expire_locked(self):
        now = time.monotonic()
        for key in [k for k, s in self._subscriptions.items() if s.expires < now]:
            del self._subscriptions[key]

    def create(self, termination_s):
        with self._lock:
            self._expire_locked()
            subscription = Subscription(min(termination_s, MAX_TERMINATION_S))
            subscription.queue = [self._message(t, c, s, "Initialized")
                                  for (t, c), s in sorted(self._states.items())]
            self._subscriptions[subscription.id] = subscription
            self.created += 1
            return subscription.id, subscription.expires

    def pull(self, sid, timeout_s, limit):
        """(messages, expires); None for a subscription unknown when the pull
        came; ENDED_WHILE_WAITING when it was there and ended (Unsubscribe,
        expiry, a reboot) while the pull waited for messages."""
        deadline = time.monotonic() + timeout_s
        with self._lock:
            waited = False
            while True:
                self._expire_locked()
                subscription = self._subscriptions.get(sid)
                if subscription is None:
                    return ENDED_WHILE_WAITING if waited else None
                left = deadline - time.monotonic()
                if subscription.queue or left <= 0:
                    messages = subscription.queue[:limit]
                    del subscription.queue[:limit]
                    subscription.pulls += 1
                    return messages, subscription.expires
                self._lock.wait(min(left, 0.2))
                waited = True

    def renew(self, sid, termination_s):
        with self._lock:
            self._expire_locked()
            subscription = self._subscriptions.get(sid)
            if subscription is None:
                return None
            subscription.expires = time.monotonic() + min(termination_s, MAX_TERMINATION_S)
            subscription.renewals += 1
            self.renewed += 1
            return subscription.expires

    def unsubscribe(self, sid):
        with self._lock:
            found = self._subscriptions.pop(sid, None) is not None
            if found:
                self.unsubscribed += 1
            self._lock.notify_all()
            return found

    def forget(self):
        """A reboot: every subscription is gone."""
        with self._lock:
            self._subscriptions.clear()
            self._lock.notify_all()

    def snapshot(self):
        with self._lock:
            self._expire_locked()
            return {"subscriptions": len(self._subscriptions), "created": self.created,
                    "renewed": self.renewed, "unsubscribed": self.unsubscribed,
                    "raised": self.raised, "cleared": self.cleared,
                    "pulls": sum(s.pulls for s in self._subscriptions.values()),
                    "motion": [int(self._states.get(("motion", c), False))
                               for c in range(self._camera.config.channels)]}

    # ---- the motion schedule ---------------------------------------------
    def _schedule(self):
        cfg = self._camera.config
        channel = 0
        # Cameras out of step with each other: camera k starts k x 1.7 s later.
        time.sleep(((self._camera.index - 1) * 1700 % cfg.motion_period_ms) / 1000.0)
        while True:
            time.sleep(cfg.motion_period_ms / 1000.0)
            if self._camera.away():
                continue
            self.raise_event("motion", channel, True)
            time.sleep(min(cfg.motion_hold_ms, cfg.motion_period_ms) / 1000.0)
            self.raise_event("motion", channel, False)
            channel = (channel + 1) % cfg.channels


def iso(camera, expires_monotonic):
    """A monotonic instant as the camera's UTC time, xs:dateTime."""
    at = camera.clock.now() + (expires_monotonic - time.monotonic())
    return datetime.fromtimestamp(at, timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
