"""Events service operations (ver10/events/wsdl, PullPoint interface) and
the subscription manager's (WS-BaseNotification): CreatePullPointSubscription
at the events service; PullMessages, Renew, Unsubscribe and
SetSynchronizationPoint at the subscription's own address
(/onvif/subscription/<id>)."""
import re
import time

from .events import ENDED_WHILE_WAITING, iso
from .soap import Fault, element, parse_xsd_datetime

MAX_PULL_TIMEOUT_S = 60.0
MAX_MESSAGE_LIMIT = 1000
DEFAULT_TERMINATION_S = 60.0


def _duration_s(text, default):
    """Seconds of an xs:duration (PT..H..M..S) or None when it is no duration."""
    if text is None:
        return default
    match = re.fullmatch(r"P(?:(\d+)D)?(?:T(?:(\d+)H)?(?:(\d+)M)?(?:(\d+(?:\.\d+)?)S)?)?", text.strip())
    if not match:
        return None
    days, hours, minutes, seconds = match.groups()
    return (int(days or 0) * 86400 + int(hours or 0) * 3600 + int(minutes or 0) * 60
            + float(seconds or 0))


def _termination_s(camera, text):
    """A requested termination (a duration or an absolute time) as seconds from now."""
    if text is None:
        return DEFAULT_TERMINATION_S
    seconds = _duration_s(text, None)
    if seconds is not None:
        return seconds
    try:
        return parse_xsd_datetime(text).timestamp() - camera.clock.now()
    except ValueError:
        raise Fault("Sender", ["wsrf-rw:UnacceptableTerminationTimeFault"],
                    "TerminationTime is neither a duration nor a time") from None


def _subscription_id(path):
    match = re.fullmatch(r"/onvif/subscription/(\d+)", path or "")
    if not match:
        raise Fault("Sender", ["ter:InvalidArgVal", "ter:NoSubscription"], "not a subscription address")
    return int(match.group(1))


def _no_subscription():
    return Fault("Sender", ["ter:InvalidArgVal", "ter:NoSubscription"], "no such subscription")


def _now(camera):
    return iso(camera, time.monotonic())


def create_pull_point_subscription(camera, request, actions, path):
    seconds = _termination_s(camera, request.text("InitialTerminationTime"))
    if seconds <= 0:
        raise Fault("Sender", ["wsrf-rw:UnacceptableInitialTerminationTimeFault"], "already past")
    sid, expires = camera.events.create(seconds)
    address = f"http://{camera.config.address}:{camera.config.port}/onvif/subscription/{sid}"
    return ("<tev:CreatePullPointSubscriptionResponse><tev:SubscriptionReference>"
            f"{element('wsa:Address', address)}</tev:SubscriptionReference>"
            f"{element('wsnt:CurrentTime', _now(camera))}"
            f"{element('wsnt:TerminationTime', iso(camera, expires))}"
            "</tev:CreatePullPointSubscriptionResponse>")


def pull_messages(camera, request, actions, path):
    sid = _subscription_id(path)
    timeout = _duration_s(request.text("Timeout"), None)
    try:
        limit = int(request.text("MessageLimit", ""))
    except ValueError:
        limit = -1
    if timeout is None or not 1 <= limit <= MAX_MESSAGE_LIMIT:
        raise Fault("Sender", ["ter:InvalidArgVal"], "Timeout and MessageLimit (1..1000) are required")
    pulled = camera.events.pull(sid, min(timeout, MAX_PULL_TIMEOUT_S), limit)
    if pulled is None:
        raise _no_subscription()
    if pulled is ENDED_WHILE_WAITING:
        # A client that ends its subscription stops waiting for its pull
        # first (a logout): the reply goes to no one and is not logged.
        fault = _no_subscription()
        fault.logged = False
        raise fault
    messages, expires = pulled
    return ("<tev:PullMessagesResponse>"
            f"{element('tev:CurrentTime', _now(camera))}"
            f"{element('tev:TerminationTime', iso(camera, expires))}"
            + "".join(messages) + "</tev:PullMessagesResponse>")


def renew(camera, request, actions, path):
    sid = _subscription_id(path)
    seconds = _termination_s(camera, request.text("TerminationTime"))
    expires = camera.events.renew(sid, seconds)
    if expires is None:
        raise _no_subscription()
    return (f"<wsnt:RenewResponse>{element('wsnt:TerminationTime', iso(camera, expires))}"
            f"{element('wsnt:CurrentTime', _now(camera))}</wsnt:RenewResponse>")


def unsubscribe(camera, request, actions, path):
    if not camera.events.unsubscribe(_subscription_id(path)):
        raise _no_subscription()
    return "<wsnt:UnsubscribeResponse/>"


def set_synchronization_point(camera, request, actions, path):
    _subscription_id(path)
    return "<tev:SetSynchronizationPointResponse/>"


def get_event_properties(camera, request, actions, path):
    return ("<tev:GetEventPropertiesResponse>"
            "<tev:TopicNamespaceLocation>http://www.onvif.org/onvif/ver10/topics/topicns.xml"
            "</tev:TopicNamespaceLocation><wsnt:FixedTopicSet>true</wsnt:FixedTopicSet>"
            "<wstop:TopicSet xmlns:wstop=\"http://docs.oasis-open.org/wsn/t-1\"/>"
            "<wsnt:TopicExpressionDialect>http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet"
            "</wsnt:TopicExpressionDialect></tev:GetEventPropertiesResponse>")


OPERATIONS = {
    "CreatePullPointSubscription": create_pull_point_subscription,
    "PullMessages": pull_messages,
    "SetSynchronizationPoint": set_synchronization_point,
    "GetEventProperties": get_event_properties,
}
SUBSCRIPTION_MANAGER_OPERATIONS = {
    "Renew": renew,
    "Unsubscribe": unsubscribe,
}
