# Lints the manual pages given in PAGES (a ;-list) with every linter at hand:
# each must say nothing, as `man -l` shows a page's warnings to its reader.
#   cmake -DPAGES="a.1;b.1" -P lint.cmake
find_program(GROFF groff)
find_program(MANDOC mandoc)
if(NOT GROFF AND NOT MANDOC)
  message("no manual page linter found (install groff-base or mandoc): skipped")
  return()
endif()

set(failed FALSE)
foreach(page IN LISTS PAGES)
  set(linters)
  if(GROFF)
    # The default device and a terminal one: a line that cannot be broken
    # is only found by formatting for the width it is read at.
    list(APPEND linters "${GROFF}|-ww|-z|-man" "${GROFF}|-ww|-z|-man|-Tutf8")
  endif()
  if(MANDOC)
    list(APPEND linters "${MANDOC}|-T|lint|-W|style")
  endif()
  foreach(linter IN LISTS linters)
    string(REPLACE "|" ";" command "${linter}")
    execute_process(COMMAND ${command} ${page} RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
    if(NOT status EQUAL 0 OR NOT said STREQUAL "")
      list(JOIN command " " shown)
      message("${shown} ${page} (status ${status}):\n${said}")
      set(failed TRUE)
    endif()
  endforeach()
endforeach()
if(failed)
  message(FATAL_ERROR "manual pages have lint")
endif()
