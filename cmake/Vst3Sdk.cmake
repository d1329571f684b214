# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the subset of the VST 3 SDK that Debian ships (juce-modules-source-data)
# into the static library `vst3sdk`. Nothing of the SDK lives in this tree.

set(OMBREL_VST3_SDK_DIR
    "/usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK"
    CACHE PATH "Folder holding the VST 3 SDK's pluginterfaces, base and public.sdk")

if(NOT EXISTS "${OMBREL_VST3_SDK_DIR}/pluginterfaces/base/funknown.h")
  message(FATAL_ERROR
    "VST 3 SDK not found in '${OMBREL_VST3_SDK_DIR}'.\n"
    "Install it with 'apt-get install juce-modules-source-data' "
    "or point -DOMBREL_VST3_SDK_DIR=<folder> at a folder holding pluginterfaces/, base/ and public.sdk/.")
endif()

set(_sdk "${OMBREL_VST3_SDK_DIR}")
add_library(vst3sdk STATIC
  ${_sdk}/pluginterfaces/base/conststringtable.cpp
  ${_sdk}/pluginterfaces/base/coreiids.cpp
  ${_sdk}/pluginterfaces/base/funknown.cpp
  ${_sdk}/pluginterfaces/base/ustring.cpp
  ${_sdk}/base/source/baseiids.cpp
  ${_sdk}/base/source/fbuffer.cpp
  ${_sdk}/base/source/fdebug.cpp
  ${_sdk}/base/source/fobject.cpp
  ${_sdk}/base/source/fstreamer.cpp
  ${_sdk}/base/source/fstring.cpp
  ${_sdk}/base/source/updatehandler.cpp
  ${_sdk}/base/thread/source/flock.cpp
  ${_sdk}/public.sdk/source/common/memorystream.cpp
  ${_sdk}/public.sdk/source/common/pluginview.cpp
  ${_sdk}/public.sdk/source/vst/vstbus.cpp
  ${_sdk}/public.sdk/source/vst/vstcomponentbase.cpp
  ${_sdk}/public.sdk/source/vst/vsteditcontroller.cpp
  ${_sdk}/public.sdk/source/vst/vstinitiids.cpp
  ${_sdk}/public.sdk/source/vst/vstparameters.cpp
  # Our own: the view interface ids that the subset declares but never defines.
  ${CMAKE_CURRENT_SOURCE_DIR}/vst3_helpers/plugview_iids.cpp
)
# The SDK's own sources are not held to our warning level.
target_include_directories(vst3sdk SYSTEM PUBLIC "${_sdk}")
target_compile_definitions(vst3sdk PUBLIC RELEASE=1)
target_compile_options(vst3sdk PRIVATE -w)
set_target_properties(vst3sdk PROPERTIES POSITION_INDEPENDENT_CODE ON)
if(WIN32)
  target_link_libraries(vst3sdk PUBLIC ole32)
else()
  find_package(Threads REQUIRED)
  target_link_libraries(vst3sdk PUBLIC Threads::Threads)
  # Our own: the ids of the Linux host run loop and its handlers.
  target_sources(vst3sdk PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/vst3_helpers/runloop_iids.cpp)
endif()
