# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the built Windows module from the outside with objdump:
#   exactly GetPluginFactory, InitDll and ExitDll exported under their plain names, and
#   no imports beside the DLLs that every Windows installation has.
# Usage: cmake -DOBJDUMP=<objdump> -DMODULE=<Ombrel.vst3> -P check_module.cmake

cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${OBJDUMP}" -p "${MODULE}"
  OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${MODULE}")
endif()

# Exported names: the rows "[   0] Name" of the ordinal/name pointer table.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" table "${dump}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" rows "${table}")
set(exports "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${row}")
  list(APPEND exports "${name}")
endforeach()
list(SORT exports)
if(NOT exports STREQUAL "ExitDll;GetPluginFactory;InitDll")
  message(FATAL_ERROR "exports are [${exports}], expected [ExitDll;GetPluginFactory;InitDll]")
endif()

set(system_dlls advapi32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll
  shell32.dll user32.dll)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
foreach(line IN LISTS imports)
  string(SUBSTRING "${line}" 10 -1 dll)
  string(TOLOWER "${dll}" dll)
  if(NOT dll IN_LIST system_dlls)
    message(FATAL_ERROR "the module needs ${dll}, which Windows does not ship")
  endif()
endforeach()
message(STATUS "exports: ${exports}; imports: ${imports}")
