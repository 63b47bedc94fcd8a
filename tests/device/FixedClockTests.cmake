# kvex_add_fixed_clock_runs(target): registers extra runs of a
# time-synchronisation test program under libfaketime's frozen clock, in a
# host zone two hours ahead of UTC (POSIX TZ "KVX-2"). FAKETIME is the local
# wall-clock time; KVEX_TEST_FIXED_* tell the test which UTC fields the
# library must send (see UtcClock.h). The plain run of the program, without
# these variables, brackets each call with the real clock instead.
#
# Needs the libfaketime of the target's architecture (package libfaketime,
# libfaketime:i386 for the i386 build). Without it the runs are left out with
# a warning, or, with KVEX_REQUIRE_FIXED_CLOCK (on in the presets), configure
# fails. Monotonic clocks stay real, so waits
# and timeouts behave as usual.
function(kvex_add_fixed_clock_runs target)
  if(WIN32)
    return()
  endif()
  set(KVEX_FAKETIME_LIBRARY "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/faketime/libfaketime.so.1"
      CACHE FILEPATH "libfaketime of the target's architecture, preloaded for the frozen-clock runs")
  set(preload "${KVEX_FAKETIME_LIBRARY}")
  if(NOT EXISTS "${preload}")
    if(KVEX_REQUIRE_FIXED_CLOCK)
      message(FATAL_ERROR "${preload} not found: the frozen-clock runs of ${target} are "
                          "required (KVEX_REQUIRE_FIXED_CLOCK); install libfaketime for "
                          "${CMAKE_LIBRARY_ARCHITECTURE} (scripts/install-deps.sh)")
    endif()
    message(WARNING "${preload} not found: ${target} runs only against the real clock "
                    "(install libfaketime for ${CMAKE_LIBRARY_ARCHITECTURE})")
    return()
  endif()

  # name | local time under TZ=KVX-2 | UTC fields sent | weekday | local hour
  set(runs
    "sunday|2024-06-09 23:30:05|2024-06-09 21:30:05|7|23"
    "monday_new_year|2019-01-01 01:02:03|2018-12-31 23:02:03|1|1")
  foreach(run IN LISTS runs)
    string(REPLACE "|" ";" fields "${run}")
    list(GET fields 0 name)
    list(GET fields 1 local)
    list(GET fields 2 utc)
    list(GET fields 3 weekday)
    list(GET fields 4 localHour)
    set(test "${target}_fixed_${name}")
    add_test(NAME ${test} COMMAND ${target})
    set_tests_properties(${test} PROPERTIES ENVIRONMENT
      "LD_PRELOAD=${preload};FAKETIME=${local};FAKETIME_DONT_FAKE_MONOTONIC=1;TZ=KVX-2;KVEX_TEST_FIXED_UTC=${utc};KVEX_TEST_FIXED_WEEKDAY=${weekday};KVEX_TEST_LOCAL_HOUR=${localHour}")
    if(KVEX_SANITIZE MATCHES "address")
      # libfaketime is preloaded ahead of the ASan runtime.
      set_property(TEST ${test} PROPERTY ENVIRONMENT_MODIFICATION
                   "ASAN_OPTIONS=string_append::verify_asan_link_order=0")
    endif()
  endforeach()
endfunction()
