"""ONVIF device emulator for the project's tests and demo (loopback only)."""
