# The plug-in module in the standard VST 3 bundle layout:
#   Ombrel.vst3/Contents/x86_64-linux/Ombrel.so   (Linux)
#   Ombrel.vst3/Contents/x86_64-win/Ombrel.vst3   (Windows)

set(OMBREL_BUNDLE_DIR "${CMAKE_BINARY_DIR}/Ombrel.vst3")

if(WIN32)
  add_library(Ombrel MODULE source/entry.cpp vst3_helpers/module_win.cpp)
  set(_arch_dir "x86_64-win")
  set_target_properties(Ombrel PROPERTIES PREFIX "" SUFFIX ".vst3")
  # Self-contained: nothing beside the system DLLs of Windows.
  target_link_options(Ombrel PRIVATE -static -static-libgcc -static-libstdc++
    "-Wl,--exclude-all-symbols")
else()
  add_library(Ombrel MODULE source/entry.cpp vst3_helpers/module_linux.cpp)
  set(_arch_dir "x86_64-linux")
  set_target_properties(Ombrel PROPERTIES PREFIX "" SUFFIX ".so")
  target_link_options(Ombrel PRIVATE -Wl,--no-undefined
    "-Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/cmake/linux-exports.map")
  set_property(TARGET Ombrel APPEND PROPERTY LINK_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/cmake/linux-exports.map")
endif()

target_link_libraries(Ombrel PRIVATE ombrel_effect)
target_compile_options(Ombrel PRIVATE ${OMBREL_WARNINGS})
set_target_properties(Ombrel PROPERTIES
  OUTPUT_NAME Ombrel
  LIBRARY_OUTPUT_DIRECTORY "${OMBREL_BUNDLE_DIR}/Contents/${_arch_dir}"
  RUNTIME_OUTPUT_DIRECTORY "${OMBREL_BUNDLE_DIR}/Contents/${_arch_dir}")
