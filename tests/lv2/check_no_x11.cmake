# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when the module needs an X11, XCB or font library: hosts such as lv2apply load the
# DSP binary where no display exists.
#   cmake -DOBJDUMP=<objdump> -DMODULE=<file> -P check_no_x11.cmake
execute_process(COMMAND "${OBJDUMP}" -p "${MODULE}" OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${MODULE}")
endif()
string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${out}")
foreach(line IN LISTS needed)
  if(line MATCHES "lib(X|xcb|freetype|fontconfig)")
    message(FATAL_ERROR "${MODULE} needs ${line}")
  endif()
endforeach()
message(STATUS "${needed}")
