# The PTZ table in the contract block of Kvex_SendPtzCtrl (include/KvexOnvif.h)
# against the translation table the library uses (src/device/PtzCommandTable.cpp):
# the same commands, each with the same library code and the same first and
# second values; every command of the code's table documented, and nothing
# else. Fails on any drift either way.
#
#   cmake -DHEADER=<KvexOnvif.h> -DTABLE=<PtzCommandTable.cpp> -P PtzHeaderTable.cmake
cmake_minimum_required(VERSION 3.25)

# The code's rows: {command, libraryCode, A::Arrangement}.
file(STRINGS "${TABLE}" code_rows REGEX "^ *\\{ *-?[0-9]+, *-?[0-9]+, *A::[A-Za-z0-9]+ *\\},")
set(arrangement_HalfThenP1 "H,P1")
set(arrangement_HalfTwice "H,H")
set(arrangement_P2ThenP1 "P2,P1")
set(arrangement_P1ThenP2 "P1,P2")
set(code "")
foreach(row IN LISTS code_rows)
  string(REGEX MATCH "\\{ *(-?[0-9]+), *(-?[0-9]+), *A::([A-Za-z0-9]+)" _ "${row}")
  if(NOT DEFINED arrangement_${CMAKE_MATCH_3})
    message(FATAL_ERROR "unknown arrangement ${CMAKE_MATCH_3} in: ${row}")
  endif()
  list(APPEND code "${CMAKE_MATCH_1}:${CMAKE_MATCH_2}:${arrangement_${CMAKE_MATCH_3}}")
endforeach()

# The header's rows: " *   <command>  <words>  <code>[ (<code>)]  <first>, <second>, P3".
file(STRINGS "${HEADER}" header_rows
     REGEX "^ \\* +-?[0-9]+ +[a-z].* +-?[0-9]+( \\([0-9]+\\))? +(H|P1|P2), +(H|P1|P2), +P3 *$")
set(documented "")
foreach(row IN LISTS header_rows)
  string(REGEX MATCH "^ \\* +(-?[0-9]+) .* (-?[0-9]+)( \\([0-9]+\\))? +(H|P1|P2), +(H|P1|P2), +P3" _ "${row}")
  list(APPEND documented "${CMAKE_MATCH_1}:${CMAKE_MATCH_2}:${CMAKE_MATCH_4},${CMAKE_MATCH_5}")
endforeach()

list(LENGTH code code_count)
list(LENGTH documented header_count)
message("code table: ${code_count} rows; header table: ${header_count} rows")
if(code_count EQUAL 0)
  message(FATAL_ERROR "no rows read from ${TABLE}")
endif()
set(failures "")
foreach(row IN LISTS code)
  if(NOT row IN_LIST documented)
    list(APPEND failures "the header does not document ${row} (command:library code:values)")
  endif()
endforeach()
foreach(row IN LISTS documented)
  if(NOT row IN_LIST code)
    list(APPEND failures "the header documents ${row}, which the code's table does not hold")
  endif()
endforeach()
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "PTZ tables differ:\n  ${text}")
endif()
message("PTZ table in the header: agrees with the code's, row for row")
