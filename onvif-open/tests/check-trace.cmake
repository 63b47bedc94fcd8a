# Runs the login and stream tests with ONVIF_TRACE set to a file, then checks
# that the trace has its lines (requests, reply statuses and why there was
# none, stream events, UDP losses) and
# never the password ("secret" in the tests), a digest or an Authorization.
#   cmake -DTEST_BINARY=... -DTRACE_FILE=... -P check-trace.cmake
file(REMOVE ${TRACE_FILE})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ONVIF_TRACE=${TRACE_FILE} ${TEST_BINARY}
          --gtest_filter=OpenDevice.LoginReads*:OpenDevice.LoginFailures*:OpenStream.Delivers*:OpenStream.Breaks*:OpenStream.UdpPackets*:Credentials.*
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the traced tests failed")
endif()
file(READ ${TRACE_FILE} trace)
foreach(wanted "soap GetSystemDateAndTime 127.0.0.1" "soap GetProfiles" "status 200" "status 400"
        "rtsp DESCRIBE 127.0.0.1 -> status 401" "playing" "teardown" "broken, reason 7"
        "2 exchanges" "no reply (" "packets lost" "no credentials (not the login's host)" "no login credentials (not the login's host)")
  string(FIND "${trace}" "${wanted}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the trace lacks \"${wanted}\"")
  endif()
endforeach()
foreach(secret "secret" "response=" "Authorization" "Digest " "PasswordDigest" "abc123")
  string(FIND "${trace}" "${secret}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the trace shows \"${secret}\"")
  endif()
endforeach()
string(REGEX MATCHALL "\n" lines "${trace}")
list(LENGTH lines count)
message(STATUS "trace: ${count} lines, no secrets")
