# The WebView2 SDK (the unpacked Microsoft.Web.WebView2 NuGet package): its header and
# loader library, and the interface IDs its header declares. MinGW has no __uuidof for
# the header's interfaces, so their IIDs are defined from the header's own
# MIDL_INTERFACE("…") annotations into a generated source file.
function(quillet_use_webview2_sdk target sdk)
  set(include_dir "${sdk}/build/native/include")
  if(NOT EXISTS "${include_dir}/WebView2.h")
    message(FATAL_ERROR "QUILLET_WEBVIEW2_SDK=${sdk} has no build/native/include/WebView2.h")
  endif()
  find_library(QUILLET_WEBVIEW2_LOADER
    NAMES WebView2LoaderStatic WebView2LoaderStatic.lib WebView2Loader.dll.lib WebView2Loader
    PATHS "${sdk}/build/native/x64" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT QUILLET_WEBVIEW2_LOADER)
    message(FATAL_ERROR "QUILLET_WEBVIEW2_SDK=${sdk} has no loader library in build/native/x64")
  endif()

  file(READ "${include_dir}/WebView2.h" header)
  string(REGEX MATCHALL "MIDL_INTERFACE\\(\"[0-9a-fA-F-]+\"\\)[ \t\r\n]+[A-Za-z0-9_]+" interfaces "${header}")
  set(definitions "")
  foreach(entry IN LISTS interfaces)
    string(REGEX REPLACE "MIDL_INTERFACE\\(\"([0-9a-fA-F-]+)\"\\)[ \t\r\n]+([A-Za-z0-9_]+)" "\\1;\\2" parts "${entry}")
    list(GET parts 0 guid)
    list(GET parts 1 name)
    string(LENGTH "${guid}" guid_length)
    if(NOT guid_length EQUAL 36)
      continue()
    endif()
    # xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx: a 32-bit, two 16-bit and eight 8-bit fields.
    string(SUBSTRING "${guid}" 0 8 data1)
    string(SUBSTRING "${guid}" 9 4 data2)
    string(SUBSTRING "${guid}" 14 4 data3)
    string(SUBSTRING "${guid}" 19 4 tail)
    string(SUBSTRING "${guid}" 24 12 node)
    string(APPEND tail "${node}")
    set(bytes "")
    foreach(offset RANGE 0 14 2)
      string(SUBSTRING "${tail}" ${offset} 2 byte)
      list(APPEND bytes "0x${byte}")
    endforeach()
    list(JOIN bytes ", " bytes)
    string(APPEND definitions
      "extern \"C\" const IID IID_${name} = {0x${data1}, 0x${data2}, 0x${data3}, {${bytes}}};\n")
  endforeach()
  if(definitions STREQUAL "")
    message(FATAL_ERROR "no interface IDs found in ${include_dir}/WebView2.h")
  endif()
  set(generated "${CMAKE_CURRENT_BINARY_DIR}/webview2_iids.cpp")
  file(WRITE "${generated}.in"
    "// Generated from WebView2.h by desktop/src/platform/windows/cmake/webview2.cmake.\n"
    "#include <windows.h>\n#include <WebView2.h>\n\n${definitions}")
  configure_file("${generated}.in" "${generated}" COPYONLY)

  target_sources(${target} PRIVATE "${generated}")
  target_include_directories(${target} SYSTEM PRIVATE "${include_dir}")
  target_link_libraries(${target} PRIVATE "${QUILLET_WEBVIEW2_LOADER}" shlwapi uuid version)
endfunction()
