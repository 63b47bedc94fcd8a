// Diagnostics of the open ONVIF client library. With ONVIF_TRACE set to a
// file name (appended to) or "-" (stderr), every request, reply status and
// stream event writes one line. Callers never pass passwords, digests or
// authorisation headers: only operation names, addresses, status codes and
// sizes. Thread-safe; the file is opened on the first line.
#ifndef ONVIF_OPEN_TRACE_H
#define ONVIF_OPEN_TRACE_H

namespace onvifopen {

bool traceEnabled();
// printf-style; the line gets a time stamp and a trailing newline.
void trace(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace onvifopen

#endif
