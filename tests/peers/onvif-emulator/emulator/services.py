"""Dispatch of one SOAP request to its operation, with the camera's
WS-Security check and its scripted misbehaviours."""
import sys

from . import device_service, media_service, ptz_service
from .soap import NS, Fault, Request, envelope, fault_envelope

SERVICES = {
    NS["tds"]: device_service.OPERATIONS,
    NS["trt"]: media_service.OPERATIONS,
    NS["tptz"]: ptz_service.OPERATIONS,
}


def operation_name(body):
    """The operation a request names, or '' when it cannot be read (used to
    pick a scripted misbehaviour before the request is parsed for real)."""
    try:
        return Request(body).operation
    except Fault:
        return ""


def handle(camera, body, actions):
    """(HTTP status, reply bytes) for one request body."""
    try:
        request = Request(body)
        camera.count(request.operation)
        operations = SERVICES.get(request.namespace)
        operation = operations.get(request.operation) if operations else None
        if operation is None:
            raise Fault("Receiver", ["ter:ActionNotSupported"],
                        f"{request.operation} is not offered")
        if request.operation not in camera.config.pre_auth.split(","):
            camera.tokens.check(request)
        return 200, envelope(operation(camera, request, actions))
    except Fault as fault:
        print(f"onvif-emulator: {camera.config.name}: fault {' '.join(fault.subcodes)}: "
              f"{fault.reason}", file=sys.stderr, flush=True)
        return fault.http_status, fault_envelope(fault)
