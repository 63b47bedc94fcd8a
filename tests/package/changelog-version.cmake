# The changelog's first heading is the version that project() gives the
# archives' names, KvexOnvifVersion.h and the version resources, with its
# date:
#
#   cmake -DCHANGELOG=<CHANGELOG.md> -DVERSION=<project version> -P changelog-version.cmake
#
# A change goes under the heading of the version that will ship it: work past
# a release starts by raising project(VERSION) and adding its heading, so an
# archive never carries changes its changelog files under another version.
file(STRINGS "${CHANGELOG}" headings REGEX "^## ")
if(NOT headings)
  message(FATAL_ERROR "${CHANGELOG} has no '## ' heading")
endif()
list(GET headings 0 top)
message(STATUS "project(VERSION ${VERSION}); CHANGELOG.md starts with '${top}'")
if(NOT top MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+) - ([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
  message(FATAL_ERROR "CHANGELOG.md's first heading '${top}' is not '## <version> - YYYY-MM-DD'")
endif()
set(top_version "${CMAKE_MATCH_1}")
if(CMAKE_MATCH_3 LESS 1 OR CMAKE_MATCH_3 GREATER 12 OR CMAKE_MATCH_4 LESS 1 OR CMAKE_MATCH_4 GREATER 31)
  message(FATAL_ERROR "CHANGELOG.md's first heading '${top}' has no valid date")
endif()
if(NOT top_version STREQUAL VERSION)
  message(FATAL_ERROR "CHANGELOG.md starts with version ${top_version}, project() says ${VERSION}")
endif()
list(REMOVE_AT headings 0)
foreach(heading IN LISTS headings)
  string(FIND "${heading} " "## ${top_version} " at)
  if(at EQUAL 0)
    message(FATAL_ERROR "CHANGELOG.md has a second heading of ${top_version}: '${heading}'")
  endif()
endforeach()
