"""Dispatch of one SOAP request to its operation, with the camera's
WS-Security check and its scripted misbehaviours."""
import sys

from . import device_service, event_service, media_service, ptz_service
from .soap import NS, Fault, Request, envelope, fault_envelope

SERVICES = {
    NS["tds"]: device_service.OPERATIONS,
    NS["trt"]: media_service.OPERATIONS,
    NS["tptz"]: ptz_service.OPERATIONS,
}
# The event operations a camera with strict_addressing refuses without a
# wsa:MessageID header, as devices that hold WS-Addressing to the letter do.
ADDRESSED_OPERATIONS = {
    NS["tev"]: ("CreatePullPointSubscription", "PullMessages", "SetSynchronizationPoint"),
    NS["wsnt"]: ("Renew", "Unsubscribe"),
}
# Operations that also get the request's path (the subscription's address).
SERVICES_WITH_PATH = {
    NS["tev"]: event_service.OPERATIONS,
    NS["wsnt"]: event_service.SUBSCRIPTION_MANAGER_OPERATIONS,
}


def operation_name(body):
    """The operation a request names, or '' when it cannot be read (used to
    pick a scripted misbehaviour before the request is parsed for real)."""
    try:
        return Request(body).operation
    except Fault:
        return ""


def handle(camera, body, actions, path=""):
    """(HTTP status, reply bytes) for one request body sent to path."""
    try:
        request = Request(body)
        camera.count(request.operation)
        operations = SERVICES.get(request.namespace)
        operation = operations.get(request.operation) if operations else None
        with_path = SERVICES_WITH_PATH.get(request.namespace, {}).get(request.operation)
        if with_path is not None:
            def operation(camera, request, actions, _op=with_path):
                return _op(camera, request, actions, path)
        if operation is None:
            raise Fault("Receiver", ["ter:ActionNotSupported"],
                        f"{request.operation} is not offered")
        if request.operation not in camera.config.pre_auth.split(","):
            camera.tokens.check(request)
        if camera.config.strict_addressing and not request.message_id() and \
                request.operation in ADDRESSED_OPERATIONS.get(request.namespace, ()):
            camera.count(f"{request.operation}!no-message-id")
            raise Fault("Receiver", ["ter:ActionFailed"], f"No MessageID element for {request.operation}")
        return 200, envelope(operation(camera, request, actions))
    except Fault as fault:
        if fault.logged:
            print(f"onvif-emulator: {camera.config.name}: fault {' '.join(fault.subcodes)}: "
                  f"{fault.reason}", file=sys.stderr, flush=True)
        return fault.http_status, fault_envelope(fault)
