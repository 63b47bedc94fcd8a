# Runs kvex-demo in one scenario against the stand-in's virtual network and
# checks its exit status, its output and every line of its summary.
#
#   cmake -DDEMO=<kvex-demo> -DVERSION=<project version>
#         [-DEMULATOR=<wine> -DHOST_PREFIX=Z:] -DSCENARIO=<name> -P RunDemo.cmake
#
# HOST_PREFIX goes before the configuration's path when the demo runs under
# an emulator that sees the host's files under a drive letter. Standard
# output and standard error are read as one stream, in the order written.
#
# Scenario table, one row each:
#   CONFIG     network configuration in this folder ("" = the embedded default)
#   ARGS       the demo's arguments
#   EXIT       expected exit status
#   VIEWS      expected number of view lines in the summary (-1: not checked)
#   RECONNECT  cameras (numbers) whose every view must show a reconnect; the
#              views of all other cameras must show none
#   GAPS       cameras whose every view must show gaps; all others none
#   RAW        cameras whose frames carry no stand-in header: their views
#              must be counted as such (gaps unknown), all others decoded
#   INTERRUPT  Ctrl-C (SIGINT, by process id) once the output matches this
#              regular expression ...
#   CTRL_C     ... this many times (default 1)
#   EXPECT     regular expressions the output must contain (a ';' would split
#              one into two: patterns match it with '.')
#   REJECT     regular expressions the output must not contain
#   ENV        NAME=VALUE settings for the demo's environment
#   FILES      NAME=CONTENT files made in the work folder first
#   JSON       the --json report to read: a file name in the work folder, or
#              '-' for the last line of the output ...
#   JSON_CHECK ... and what must hold of it: PATH OP VALUE, PATH a member
#              path (views.0.frames; '*' for every element of an array;
#              '#' at the end for an array's length), OP one of = > >= ~
#              (~: the value matches a regular expression)
#   ABSENT     files that must not be in the work folder afterwards (the
#              demo runs in it)
#   NETNS      run the demo in a network namespace of its own whose one
#              interface is the loopback: 'loopback' (no multicast) or
#              'multicast'; where none can be made the scenario is skipped
#
# Every run that got past its command line (it printed "Loaded", or it
# could not load the library) must end in a "Result:" line, and a run that
# loaded the library must name the OnvifSDK the library uses on the next line.
#
# In ARGS, @FAKE@ stands for the library FakeLibrary.cpp builds and @WORK@
# for the scenario's work folder (WORK, emptied first), as the demo sees
# them (with HOST_PREFIX).
cmake_minimum_required(VERSION 3.25)

set(here "${CMAKE_CURRENT_LIST_DIR}")

function(scenario name)
  cmake_parse_arguments(PARSE_ARGV 1 row "" "CONFIG;EXIT;VIEWS;INTERRUPT;CTRL_C;JSON;NETNS"
                        "ARGS;RECONNECT;GAPS;RAW;EXPECT;REJECT;ENV;FILES;JSON_CHECK;ABSENT")
  if(SCENARIO STREQUAL "${name}")
    set(found TRUE PARENT_SCOPE)
    foreach(field CONFIG EXIT VIEWS INTERRUPT CTRL_C JSON NETNS ARGS RECONNECT GAPS RAW EXPECT
                  REJECT ENV FILES JSON_CHECK ABSENT)
      set(${field} "${row_${field}}" PARENT_SCOPE)
    endforeach()
  endif()
endfunction()

# An error line starts a line of its own (stdout flushed first).
set(error_alone "REJECT" "[^\n]kvex-demo: ")

# Cameras 2 and 3 reboot: their streams break at 1.5 s on the network's
# clock, which is the demo's; the library's first reopen fails while they
# are away and a retry brings them back. Camera 3 sends bare payloads, and
# is still away when the first status block says what its view waits for.
scenario(reboot CONFIG reboot.conf ARGS --duration 15 EXIT 0 VIEWS 5 RECONNECT 2 3 RAW 3
  EXPECT "\\[ +1\\.[56] s\\] cam2 Yard: connection lost" "\\[ +3\\.[01] s\\] cam2 Yard: connection back\n"
         "cam2 Yard: connection back at [0-9.]+ s. first frame on view 3 [0-9.]+ s later, on view 4 [0-9.]+ s later"
         "cam3 Plain: connection back at [0-9.]+ s. first frame on view 5 [0-9.]+ s later"
         "view 3 cam2/ch0: .*ok, resumed [0-9.]+ s after its camera came back\n"
         "view 5 cam3/ch0: .*ok, resumed [0-9.]+ s after its camera came back \\(frames without the stand-in's header"
         "resume after connection back: 3 views over 2 outages, median [0-9.]+ s, worst [0-9.]+ s\n"
         "\n +5 cam3 +Plain +0 [^\n]* camera away [0-9.]+ s: the library retries the stream, next in ~[0-9.]+ s\n"
         "PTZ cam1 Gate: right, up, zoom-in, preset-set, left, preset-goto ok. command 10 refused"
         "Time sync cam1 Gate: ok" "Result: OK")
# Cameras the search found that do not let the demo in are reported; one the
# operator named (--login, --cameras) is a fault, even when others work.
scenario(logins CONFIG steady.conf EXIT 1 VIEWS 2
  ARGS --duration 3 --credentials=192.168.60.2=admin:wrong --login 10.9.9.9:80 --json -
  EXPECT "Login 192.168.60.1 +port 80 +as admin +ok, handle"
         "Login 192.168.60.2 +port 80 +as admin +FAILED"
         "Login 192.168.60.3 +port 8080 +as admin +FAILED"
         "Login 10.9.9.9 +port 80 +as admin +FAILED"
         "cam2 Yard \\(192.168.60.2:80\\): login failed\n"
         "cam4 10.9.9.9 \\(10.9.9.9:80\\): login failed\n"
         "\n  fault: cam4 10.9.9.9 \\(10.9.9.9:80\\): login failed, and it was named with --login\n"
         "\nResult: FAILED \\(1 fault\\)\n"
  REJECT "view [0-9]+ cam[234]/" "fault: cam2" "fault: cam3" "Result: OK"
  JSON - JSON_CHECK "result = FAILED" "exit_status = 1" "faults# = 1" "faults.0 ~ ^cam4 10.9.9.9 "
                    "cameras.3.named = true" "cameras.3.logged_in = false" "cameras.1.named = false")
scenario(namedlogin CONFIG steady.conf EXIT 1 VIEWS 2
  ARGS --duration 1.5 --cameras 1,2 --credentials=192.168.60.2=admin:wrong
  EXPECT "\n  fault: cam2 Yard \\(192.168.60.2:80\\): login failed, and it was named with --cameras\n"
         "\nResult: FAILED \\(1 fault\\)\n")
# Also: a quoted name with a blank and a '#' in the configuration.
scenario(credentials CONFIG steady.conf EXIT 0 VIEWS 3
  ARGS --duration=1.5 --cameras 3,192.168.60.2 --credentials 192.168.60.3=operator:dock-42
  EXPECT "Login 192.168.60.2 +port 80 +as admin +ok"
         "Login 192.168.60.3 +port 8080 +as operator +ok" "  3  192.168.60.3 +8080  Dock # 2 "
         "PTZ and time sync: not run \\(they start 2.0 s into the run. it lasted 1.[5-9] s\\)"
         "Result: OK"
  REJECT "Login 192.168.60.1")
scenario(nologin CONFIG steady.conf ARGS --duration 2 --password wrong EXIT 4 VIEWS -1
  EXPECT "No camera logged in" "Kvex_UnInitSDK returned\nResult: FAILED: no camera could be logged in to\n$"
  REJECT "Summary")
scenario(nolibrary CONFIG "" ARGS --library @WORK@/absent/libKvexOnvif.so EXIT 3 VIEWS -1
  EXPECT "\nResult: FAILED: the library could not be loaded\n$")
# Output into a pipe: the run is shorter than the plain block's period, so
# only the closing block shows the rates.
scenario(gaps CONFIG lossy.conf ARGS --duration 3 EXIT 0 VIEWS 1 GAPS 1
  EXPECT "\n +1 cam1 +Far +0 +[12][0-9]\\.[0-9] +[0-9]+ +[0-9]+ +[0-9]+ +0 live\n" "Result: OK")
scenario(badconfig CONFIG broken.conf ARGS --duration 1 EXIT 5 VIEWS -1
  EXPECT "OnvifSDK stand-in: .*broken.conf: line 2: channels wants a whole number from 1 to 32"
         "\nkvex-demo: Kvex_InitSDK failed" "\nResult: FAILED: Kvex_InitSDK failed\n$"
         ${error_alone}
  REJECT "Searching")
# Bad values: at once when the command line shows them, after the search
# when only the search can.
scenario(usage CONFIG "" ARGS --cameras 7 EXIT 2 VIEWS -1
  EXPECT "4 devices found in [0-9.]+ s\n.*\nkvex-demo: --cameras: no camera 7 was found \\(the search found 4 devices, table numbers 1 to 4\\)\n"
         "Kvex_UnInitSDK returned\nResult: FAILED: bad command line\n" ${error_alone}
  REJECT "Login ")
scenario(badcamera CONFIG "" ARGS --cameras 1,0 EXIT 2 VIEWS -1
  EXPECT "^kvex-demo: --cameras: 0 is no table number \\(1 to 100\\)" REJECT "Loaded")
scenario(flagvalue CONFIG "" ARGS --plain=yes EXIT 2 VIEWS -1
  EXPECT "^kvex-demo: --plain takes no value" REJECT "Loaded")
# An option where a value should be is refused, not taken as a file name.
scenario(jsonoption CONFIG "" ARGS --json --plain EXIT 2 VIEWS -1 ABSENT --plain
  EXPECT "^kvex-demo: --json wants a file name or -, not the option --plain \\(to give such a value: --json=VALUE\\)\n" REJECT "Loaded")
scenario(valueoption CONFIG "" ARGS --duration 2 --password --cameras 1 EXIT 2 VIEWS -1
  EXPECT "^kvex-demo: --password wants a value, not the option --cameras" REJECT "Loaded")
scenario(tooshort CONFIG "" ARGS --duration 0.01 EXIT 2 VIEWS -1
  EXPECT "^kvex-demo: --duration 0.01: too short to judge" REJECT "Loaded")
scenario(help CONFIG "" ARGS --help EXIT 0 VIEWS -1
  EXPECT "Usage: kvex-demo" "--duration SECONDS" "--opt=VALUE" "ONVIF_STANDIN_CONFIG"
         "\n  0 +every view healthy" "\n  2 +bad command line" "\n  5 +Kvex_InitSDK failed"
         "\n  130 +interrupted by Ctrl-C"
  REJECT "Loaded")
scenario(version CONFIG "" ARGS --version EXIT 0 VIEWS -1
  EXPECT "^kvex-demo ${VERSION}\n$")
# Ctrl-C in each phase: the search (which the demo waits out), the run, and
# a second Ctrl-C that ends the process at once (the 30-s search never
# returns in time, so nothing after it can have been printed).
scenario(ctrlc_search CONFIG slowsearch.conf ARGS --duration 5 EXIT 130 VIEWS -1
  INTERRUPT "Searching the network"
  EXPECT "Interrupted: waiting for the library's search to return"
         "Kvex_UnInitSDK returned\nResult: INTERRUPTED\n"
  REJECT "Login " "Summary")
scenario(ctrlc_run CONFIG steady.conf ARGS --duration 20 EXIT 130 VIEWS 3
  INTERRUPT "PTZ cam1 Gate"
  EXPECT "Interrupted at [0-9.]+ s. shutting down\nStopped 3 live views\nLogged out\nKvex_UnInitSDK returned"
         "Summary after [0-9.]+ s of live view \\([0-9.]+ s since Kvex_InitSDK\\), interrupted"
         "Result: INTERRUPTED\n"
  REJECT "Result: OK")
scenario(ctrlc_twice CONFIG longsearch.conf ARGS --duration 5 EXIT 130 VIEWS -1
  INTERRUPT "Searching the network" CTRL_C 2
  EXPECT "second Ctrl-C: quitting at once" "\nResult: INTERRUPTED: quit at once\n"
  REJECT "Kvex_UnInitSDK returned")
# After a bad option: the one line and where to look, not the whole usage.
scenario(badoption CONFIG "" ARGS --bogus EXIT 2 VIEWS -1
  EXPECT "^kvex-demo: unknown option '--bogus'\nkvex-demo: 'kvex-demo --help' lists the options\n$")
# Logged in, but every view refused: no view that could fail is no pass.
scenario(noviews CONFIG "" ARGS --library @FAKE@ --duration 2 EXIT 6 VIEWS 0
  ENV KVEX_FAKE_MODE=no-views
  EXPECT "Login 10.0.0.1 +port 80 +as admin +ok" "Live view cam1 Refusing +none opened"
         "No live view could be opened on any camera logged in to"
         "fault: cam1 Refusing: no live view could be opened"
         "Result: FAILED: no live view could be opened"
  REJECT "Result: OK")
# A library without search and events: it says so, and names the --login
# cameras by their address. In a namespace whose loopback carries multicast,
# so that the search could have sent its probe.
scenario(nosearch CONFIG "" ARGS --library @FAKE@ --login 10.1.1.1:8080 --duration 6 EXIT 0 VIEWS 2
  RAW 1 ENV KVEX_FAKE_MODE=no-search NETNS multicast
  EXPECT "The loaded library does not support device search"
         "\nOnvifSDK: none loaded \\(the library does not use one\\)\n"
         "Live view cam1 10.1.1.1 +ch0 -> play handle 1, ch1 -> play handle 2"
         "not supported by the loaded library, as this run saw it: device search \\(Kvex_SearchDevice failed. cameras are named by their address\\), device events \\(no alarm in [0-9.]+ s of live view\\)"
         "Result: OK")
# A search that fails where no interface can multicast is not blamed on the
# library: the demo says why it failed.
scenario(nomulticast CONFIG "" ARGS --library @FAKE@ --login 10.1.1.1:8080 --duration 1.5 --json -
  EXIT 0 VIEWS 2 RAW 1 ENV KVEX_FAKE_MODE=no-search NETNS loopback
  EXPECT "Searching the network [. ]*failed after [0-9.]+ s\nThe search failed: no network interface here is up and can multicast, which the search needs. only the --login cameras are used, named by their address\n"
         "\n  search: failed, no network interface here can multicast\n"
  REJECT "does not support device search" "not supported by the loaded library"
  JSON - JSON_CHECK "search.ok = false" "search.failure = no_multicast_interface" "unsupported# = 0"
                    "result = OK")
# No search at all: the --login cameras only, the report's search null.
scenario(nosearchflag CONFIG steady.conf EXIT 0 VIEWS 2
  ARGS --no-search --login 192.168.60.3:8080 --user operator --password dock-42 --duration 1.5
       --json -
  EXPECT "\nNo search \\(--no-search\\): only the --login cameras are used"
         "Login 192.168.60.3 +port 8080 +as operator +ok" "Result: OK"
  REJECT "Searching the network" "Login 192.168.60.1"
  JSON - JSON_CHECK "search = null" "result = OK")
# The password off the command line: from the environment, or a file.
scenario(passwordenv CONFIG steady.conf ARGS --cameras 3 --user operator --duration 1.5 EXIT 0
  VIEWS 2 ENV KVEX_DEMO_PASSWORD=dock-42
  EXPECT "Login 192.168.60.3 +port 8080 +as operator +ok" "Result: OK")
scenario(passwordfile CONFIG steady.conf EXIT 0 VIEWS 2
  ARGS --cameras 3 --user operator --password-file @WORK@/password --duration 1.5
  ENV KVEX_DEMO_PASSWORD=wrong FILES "password=dock-42\n"
  EXPECT "Login 192.168.60.3 +port 8080 +as operator +ok" "Result: OK")
# The JSON report of a run with outages, read back member by member.
scenario(json CONFIG reboot.conf ARGS --duration 8 --json @WORK@/report.json EXIT 0 VIEWS 5
  RECONNECT 2 3 RAW 3 JSON report.json
  JSON_CHECK "program = kvex-demo" "result = OK" "exit_status = 0" "views# = 5" "cameras# = 3"
             "views.*.frames > 0" "views.*.fault = false" "views.2.camera = 2"
             "views.2.resume_s# = 1" "views.2.resume_s.0 > 0" "views.4.stand_in_frames = false"
             "views.4.gaps = null" "views.0.gaps = 0" "resume.outages = 2" "resume.views = 3"
             "resume.not_resumed = 0" "resume.worst_s > 0" "alarms.raised > 0"
             "search.ok = true" "search.devices = 3" "cameras.1.outages = 1"
             "unsupported# = 0" "faults# = 0" "late_message_callbacks = 0" "live_view_s >= 8"
             "onvif_sdk.kind = stand-in" "onvif_sdk.path ~ [/\\\\](lib)?OnvifSDK[.](so|dll)$"
             "search.failure = null"
  EXPECT "Result: OK"
         "\nOnvifSDK: [^\n]*(lib)?OnvifSDK[.](so|dll) \\(the project's stand-in: a virtual camera network, no real cameras\\)\n")
# '-': the report as the output's last line, here of a run that logs in to
# nothing.
scenario(jsonstdout CONFIG steady.conf ARGS --password wrong --json - EXIT 4 VIEWS -1 JSON -
  JSON_CHECK "result = NO_LOGIN" "exit_status = 4" "cameras# = 3" "cameras.*.logged_in = false"
             "views# = 0" "search.devices = 3" "onvif_sdk.kind = stand-in"
  EXPECT "No camera logged in" "\nResult: FAILED: no camera could be logged in to\n[{]")
scenario(default CONFIG "" ARGS "" EXIT 0 VIEWS 8 RECONNECT 3
  EXPECT "\\[ +5\\.[01] s\\] cam3 Loading-Dock: connection lost" "cam3 Loading-Dock: connection back"
         "resumed [0-9.]+ s after its camera came back" "Result: OK")

if(NOT found)
  message(FATAL_ERROR "no scenario '${SCENARIO}'")
endif()

if(CONFIG)
  set(ENV{ONVIF_STANDIN_CONFIG} "${HOST_PREFIX}${here}/${CONFIG}")
else()
  unset(ENV{ONVIF_STANDIN_CONFIG})
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
foreach(item IN LISTS FILES)
  string(REGEX MATCH "^([^=]+)=(.*)$" _ "${item}")
  string(REPLACE "\\n" "\n" content "${CMAKE_MATCH_2}")
  file(WRITE "${WORK}/${CMAKE_MATCH_1}" "${content}")
endforeach()
foreach(item IN LISTS ENV)
  string(REGEX MATCH "^([^=]+)=(.*)$" _ "${item}")
  set(ENV{${CMAKE_MATCH_1}} "${CMAKE_MATCH_2}")
endforeach()
list(TRANSFORM ARGS REPLACE "@FAKE@" "${HOST_PREFIX}${FAKE}")
list(TRANSFORM ARGS REPLACE "@WORK@" "${HOST_PREFIX}${WORK}")
set(command ${EMULATOR} "${DEMO}" ${ARGS})
if(NETNS)
  # util-linux unshare, as root (or with the right to make namespaces).
  execute_process(COMMAND unshare --net true RESULT_VARIABLE can_unshare OUTPUT_QUIET ERROR_QUIET)
  if(EMULATOR OR NOT can_unshare EQUAL 0)
    message("scenario ${SCENARIO} skipped: no network namespace can be made here")
    return()
  endif()
  set(setup "ip link set lo up")
  if(NETNS STREQUAL "multicast")
    string(APPEND setup " && ip link set lo multicast on")
  elseif(NOT NETNS STREQUAL "loopback")
    message(FATAL_ERROR "NETNS is 'loopback' or 'multicast', not '${NETNS}'")
  endif()
  set(command unshare --net -- sh -c "${setup} && exec \"$@\"" sh ${command})
endif()
if(INTERRUPT)
  if(NOT CTRL_C)
    set(CTRL_C 1)
  endif()
  set(command bash "${here}/interrupt.sh" "${INTERRUPT}" ${CTRL_C} ${command})
endif()
execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE output
                ERROR_VARIABLE output WORKING_DIRECTORY "${WORK}")
string(REPLACE "\r" "" output "${output}")  # Windows line ends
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
foreach(file IN LISTS ABSENT)
  if(EXISTS "${WORK}/${file}")
    list(APPEND failures "the demo wrote a file '${file}'")
  endif()
endforeach()
# A run that got past its command line ends in a "Result:" line (a second
# Ctrl-C too), and one that loaded the library names the OnvifSDK it uses
# on the line after "Loaded".
if(NOT EXIT EQUAL 2 AND NOT ARGS MATCHES "^--help$|^--version$")
  if(NOT output MATCHES "(^|\n)Result: [^\n]+\n")
    list(APPEND failures "no 'Result:' line")
  endif()
endif()
if(output MATCHES "(^|\n)Loaded " AND
   NOT output MATCHES "(^|\n)Loaded [^\n]+\nOnvifSDK: [^\n]+\n")
  list(APPEND failures "the OnvifSDK used is not named after 'Loaded'")
endif()
# Sanitizer and stand-in reports fail every scenario.
foreach(pattern "ERROR: AddressSanitizer" "runtime error:" "WARNING: ThreadSanitizer"
                "LeakSanitizer" "left the stack displaced")
  if(output MATCHES "${pattern}")
    list(APPEND failures "report: ${pattern}")
  endif()
endforeach()

# Every summary line of a view: frames on it, nothing malformed, nothing late,
# reconnects, gaps and undecoded frames exactly where the scenario expects them.
set(view_line "view [0-9]+ cam([0-9]+)/ch[0-9]+: frames=([0-9]+) gaps=([0-9]+|-) reconnects=([0-9]+) bad=([0-9]+) late=([0-9]+)[^\n]*")
string(REGEX MATCHALL "${view_line}" views "${output}")
list(LENGTH views viewCount)
if(NOT VIEWS EQUAL -1 AND NOT viewCount EQUAL VIEWS)
  list(APPEND failures "${viewCount} views in the summary, expected ${VIEWS}")
endif()
foreach(line IN LISTS views)
  string(REGEX MATCH "${view_line}" _ "${line}")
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
  if(line MATCHES "FAULT")
    list(APPEND failures "fault: ${line}")
  endif()
  if(camera IN_LIST RECONNECT)
    if(reconnects EQUAL 0)
      list(APPEND failures "no reconnect: ${line}")
    endif()
  elseif(NOT reconnects EQUAL 0)
    list(APPEND failures "unexpected reconnect: ${line}")
  endif()
  if(camera IN_LIST RAW)
    if(NOT gaps STREQUAL "-" OR NOT line MATCHES "frames without the stand-in's header")
      list(APPEND failures "not counted as frames without the stand-in's header: ${line}")
    endif()
  elseif(gaps STREQUAL "-")
    list(APPEND failures "stand-in frames not decoded: ${line}")
  elseif(camera IN_LIST GAPS)
    if(gaps EQUAL 0)
      list(APPEND failures "no gaps on a lossy link: ${line}")
    endif()
  elseif(NOT gaps EQUAL 0)
    list(APPEND failures "unexpected gaps: ${line}")
  endif()
endforeach()

# The --json report: it must parse as one object, and each check hold.
# json_value(<out> <path>) sets out to the member's value (NOTFOUND if absent).
function(json_check json check)
  if(NOT check MATCHES "^([^ ]+) (=|>|>=|~) (.*)$")
    message(FATAL_ERROR "bad JSON_CHECK '${check}'")
  endif()
  set(path "${CMAKE_MATCH_1}")
  set(op "${CMAKE_MATCH_2}")
  set(want "${CMAKE_MATCH_3}")
  set(length FALSE)
  if(path MATCHES "#$")
    set(length TRUE)
    string(REGEX REPLACE "#$" "" path "${path}")
  endif()
  string(REPLACE "." ";" members "${path}")
  # Expand '*' into every index of that array. Each path is "@" and then
  # ",member" per level ("@" alone: the report itself).
  set(paths "@")
  foreach(member IN LISTS members)
    set(next "")
    foreach(prefix IN LISTS paths)
      string(REGEX REPLACE "^@,?" "" parts "${prefix}")
      string(REPLACE "," ";" parts "${parts}")
      if(member STREQUAL "*")
        string(JSON count ERROR_VARIABLE error LENGTH "${json}" ${parts})
        if(error)
          set(failures ${failures} "JSON ${path}: ${error}" PARENT_SCOPE)
          return()
        endif()
        if(count GREATER 0)
          math(EXPR last "${count} - 1")
          foreach(i RANGE ${last})
            list(APPEND next "${prefix},${i}")
          endforeach()
        endif()
      else()
        list(APPEND next "${prefix},${member}")
      endif()
    endforeach()
    set(paths "${next}")
  endforeach()
  if(NOT paths)
    return()  # '*' over an empty array: nothing to check
  endif()
  foreach(one IN LISTS paths)
    string(REGEX REPLACE "^@,?" "" one "${one}")
    string(REPLACE "," ";" parts "${one}")
    if(length)
      string(JSON value ERROR_VARIABLE error LENGTH "${json}" ${parts})
    else()
      string(JSON value ERROR_VARIABLE error GET "${json}" ${parts})
      string(JSON type ERROR_VARIABLE error2 TYPE "${json}" ${parts})
      if(type STREQUAL "NULL")
        set(value null)
      elseif(type STREQUAL "BOOLEAN")
        if(value)
          set(value true)
        else()
          set(value false)
        endif()
      endif()
    endif()
    if(error)
      set(failures ${failures} "JSON ${one}: ${error}" PARENT_SCOPE)
      return()
    endif()
    if(op STREQUAL "=")
      set(held FALSE)
      if(value STREQUAL want OR (value MATCHES "^[-0-9.]+$" AND want MATCHES "^[-0-9.]+$" AND value EQUAL want))
        set(held TRUE)
      endif()
    elseif(op STREQUAL "~")
      set(held FALSE)
      if(value MATCHES "${want}")
        set(held TRUE)
      endif()
    elseif(op STREQUAL ">")
      set(held FALSE)
      if(value GREATER want)
        set(held TRUE)
      endif()
    else()
      set(held FALSE)
      if(value GREATER_EQUAL want)
        set(held TRUE)
      endif()
    endif()
    if(NOT held)
      set(failures ${failures} "JSON ${one} is '${value}', expected ${op} ${want}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

if(JSON)
  if(JSON STREQUAL "-")
    string(REGEX MATCH "[^\n]*\n?$" json "${output}")
  elseif(EXISTS "${WORK}/${JSON}")
    file(READ "${WORK}/${JSON}" json)
  else()
    set(json "")
  endif()
  string(STRIP "${json}" json)
  string(JSON type ERROR_VARIABLE error TYPE "${json}")
  if(error OR NOT type STREQUAL "OBJECT")
    list(APPEND failures "the --json report is not one JSON object: '${json}' ${error}")
  else()
    foreach(check IN LISTS JSON_CHECK)
      json_check("${json}" "${check}")
    endforeach()
  endif()
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "scenario ${SCENARIO} failed:\n  ${text}")
endif()
