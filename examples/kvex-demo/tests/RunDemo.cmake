# Runs kvex-demo in one scenario against the stand-in's virtual network and
# checks its exit status, its output and every line of its summary.
#
#   cmake -DDEMO=<kvex-demo> [-DEMULATOR=<wine> -DHOST_PREFIX=Z:] -DSCENARIO=<name>
#         -P RunDemo.cmake
#
# HOST_PREFIX goes before the configuration's path when the demo runs under
# an emulator that sees the host's files under a drive letter.
#
# Scenario table, one row each:
#   CONFIG     network configuration in this folder ("" = the embedded default)
#   ARGS       the demo's arguments
#   EXIT       expected exit status
#   VIEWS      expected number of view lines in the summary (-1: not checked)
#   RECONNECT  cameras (numbers) whose every view must show a reconnect; the
#              views of all other cameras must show none
#   GAPS       cameras whose every view must show gaps; all others none
#   EXPECT     regular expressions the output must contain
#   REJECT     regular expressions the output must not contain
cmake_minimum_required(VERSION 3.25)

set(here "${CMAKE_CURRENT_LIST_DIR}")

function(scenario name)
  cmake_parse_arguments(PARSE_ARGV 1 row "" "CONFIG;EXIT;VIEWS" "ARGS;RECONNECT;GAPS;EXPECT;REJECT")
  if(SCENARIO STREQUAL "${name}")
    set(found TRUE PARENT_SCOPE)
    foreach(field CONFIG EXIT VIEWS ARGS RECONNECT GAPS EXPECT REJECT)
      set(${field} "${row_${field}}" PARENT_SCOPE)
    endforeach()
  endif()
endfunction()

# The reboot of camera 2 breaks its streams at 1.5 s; the library's first
# reopen fails while the camera is away and its retry, 10 s later, succeeds:
# 15 s leaves every view time to show that it resumed.
scenario(reboot CONFIG reboot.conf ARGS --duration 15 EXIT 0 VIEWS 4 RECONNECT 2
  EXPECT "cam2 Yard: connection lost" "cam2 Yard: connection back"
         "view 3 cam2/ch0: .*resumed after its camera came back"
         "view 4 cam2/ch1: .*resumed after its camera came back"
         "cam2 Yard: .* outages=1 \\(back at [0-9.]+ s, its views resumed at [0-9.]+ s\\)"
         "PTZ cam1 Gate: right, up, zoom-in, preset-set, left, preset-goto ok; command 10 refused"
         "Time sync cam1 Gate: ok" "Result: OK")
scenario(logins CONFIG steady.conf EXIT 0 VIEWS 2
  ARGS --duration 3 --credentials 192.168.60.2=admin:wrong --login 10.9.9.9:80
  EXPECT "Login 192.168.60.1 +port 80 +as admin +ok, handle"
         "Login 192.168.60.2 +port 80 +as admin +FAILED"
         "Login 192.168.60.3 +port 8080 +as admin +FAILED"
         "Login 10.9.9.9 +port 80 +as admin +FAILED"
         "cam2 Yard \\(192.168.60.2:80\\): login failed"
         "cam4 \\(not found\\) \\(10.9.9.9:80\\): login failed" "Result: OK"
  REJECT "view [0-9]+ cam[234]/")
scenario(credentials CONFIG steady.conf EXIT 0 VIEWS 3
  ARGS --duration 2 --cameras 3,192.168.60.2 --credentials 192.168.60.3=operator:dock-42
  EXPECT "Login 192.168.60.2 +port 80 +as admin +ok"
         "Login 192.168.60.3 +port 8080 +as operator +ok" "Result: OK"
  REJECT "Login 192.168.60.1")
scenario(nologin CONFIG steady.conf ARGS --duration 2 --password wrong EXIT 4 VIEWS -1
  EXPECT "No camera logged in" REJECT "Summary")
scenario(gaps CONFIG lossy.conf ARGS --duration 3 EXIT 0 VIEWS 1 GAPS 1
  EXPECT "Result: OK")
scenario(badconfig CONFIG broken.conf ARGS --duration 1 EXIT 4 VIEWS -1
  EXPECT "OnvifSDK stand-in: .*broken.conf: line 2: channels wants a whole number from 1 to 32"
         "0 devices found" "No camera logged in")
scenario(usage CONFIG "" ARGS --cameras 7 EXIT 2 VIEWS -1
  EXPECT "--cameras: no camera 7 was found")
scenario(help CONFIG "" ARGS --help EXIT 0 VIEWS -1
  EXPECT "Usage: kvex-demo" "--duration SECONDS" REJECT "Loaded")
scenario(default CONFIG "" ARGS "" EXIT 0 VIEWS 8 RECONNECT 3
  EXPECT "cam3 Loading-Dock: connection lost" "cam3 Loading-Dock: connection back"
         "resumed after its camera came back" "Result: OK")

if(NOT found)
  message(FATAL_ERROR "no scenario '${SCENARIO}'")
endif()

if(CONFIG)
  set(ENV{ONVIF_STANDIN_CONFIG} "${HOST_PREFIX}${here}/${CONFIG}")
else()
  unset(ENV{ONVIF_STANDIN_CONFIG})
endif()
execute_process(COMMAND ${EMULATOR} "${DEMO}" ${ARGS}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(output "${out}${err}")
message("${output}")

set(failures "")
if(NOT status STREQUAL "${EXIT}")
  list(APPEND failures "exit status ${status}, expected ${EXIT}")
endif()
foreach(pattern IN LISTS EXPECT)
  if(NOT output MATCHES "${pattern}")
    list(APPEND failures "missing: ${pattern}")
  endif()
endforeach()
foreach(pattern IN LISTS REJECT)
  if(output MATCHES "${pattern}")
    list(APPEND failures "unexpected: ${pattern}")
  endif()
endforeach()
# Sanitizer and stand-in reports fail every scenario.
foreach(pattern "ERROR: AddressSanitizer" "runtime error:" "WARNING: ThreadSanitizer"
                "LeakSanitizer" "left the stack displaced")
  if(output MATCHES "${pattern}")
    list(APPEND failures "report: ${pattern}")
  endif()
endforeach()

# Every summary line of a view: frames on it, nothing malformed, nothing late,
# reconnects and gaps exactly where the scenario expects them.
string(REGEX MATCHALL "view [0-9]+ cam[0-9]+/ch[0-9]+: frames=[0-9]+ gaps=[0-9]+ reconnects=[0-9]+ bad=[0-9]+ late=[0-9]+"
       views "${out}")
list(LENGTH views viewCount)
if(NOT VIEWS EQUAL -1 AND NOT viewCount EQUAL VIEWS)
  list(APPEND failures "${viewCount} views in the summary, expected ${VIEWS}")
endif()
foreach(line IN LISTS views)
  string(REGEX MATCH "cam([0-9]+)/ch[0-9]+: frames=([0-9]+) gaps=([0-9]+) reconnects=([0-9]+) bad=([0-9]+) late=([0-9]+)"
         _ "${line}")
  set(camera ${CMAKE_MATCH_1})
  set(frames ${CMAKE_MATCH_2})
  set(gaps ${CMAKE_MATCH_3})
  set(reconnects ${CMAKE_MATCH_4})
  if(frames EQUAL 0)
    list(APPEND failures "no frames: ${line}")
  endif()
  if(NOT CMAKE_MATCH_5 EQUAL 0 OR NOT CMAKE_MATCH_6 EQUAL 0)
    list(APPEND failures "malformed or late frames: ${line}")
  endif()
  if(camera IN_LIST RECONNECT)
    if(reconnects EQUAL 0)
      list(APPEND failures "no reconnect: ${line}")
    endif()
  elseif(NOT reconnects EQUAL 0)
    list(APPEND failures "unexpected reconnect: ${line}")
  endif()
  if(camera IN_LIST GAPS)
    if(gaps EQUAL 0)
      list(APPEND failures "no gaps on a lossy link: ${line}")
    endif()
  elseif(NOT gaps EQUAL 0)
    list(APPEND failures "unexpected gaps: ${line}")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "scenario ${SCENARIO} failed:\n  ${text}")
endif()
