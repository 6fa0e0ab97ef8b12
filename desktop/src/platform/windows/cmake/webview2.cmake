# The WebView2 SDK (the unpacked Microsoft.Web.WebView2 NuGet package): its header (which
# defines the interface IDs itself) and the x64 loader DLL the host loads at run time
# (quillet_ship_webview2_loader copies it next to an executable).
function(quillet_use_webview2_sdk target sdk)
  set(include_dir "${sdk}/build/native/include")
  if(NOT EXISTS "${include_dir}/WebView2.h")
    message(FATAL_ERROR "QUILLET_WEBVIEW2_SDK=${sdk} has no build/native/include/WebView2.h")
  endif()
  set(loader "${sdk}/build/native/x64/WebView2Loader.dll")
  if(NOT EXISTS "${loader}")
    message(FATAL_ERROR "QUILLET_WEBVIEW2_SDK=${sdk} has no build/native/x64/WebView2Loader.dll")
  endif()
  set_property(GLOBAL PROPERTY QUILLET_WEBVIEW2_LOADER_DLL "${loader}")

  # Public: the backend's tests drive the host's handlers through the SDK's interfaces.
  target_include_directories(${target} SYSTEM PUBLIC "${include_dir}")
  target_compile_definitions(${target} PUBLIC QUILLET_HAS_WEBVIEW2=1)
  # WebView2.h includes "EventToken.h", which MinGW names eventtoken.h: on a build machine
  # whose file names are case-sensitive a one-line header bridges the two.
  if(NOT CMAKE_HOST_WIN32 AND NOT EXISTS "${CMAKE_SYSROOT}/usr/${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32/include/EventToken.h")
    set(shim "${CMAKE_CURRENT_BINARY_DIR}/webview2-shim")
    file(WRITE "${shim}/EventToken.h.in" "#pragma once\n#include <eventtoken.h>\n")
    configure_file("${shim}/EventToken.h.in" "${shim}/EventToken.h" COPYONLY)
    target_include_directories(${target} SYSTEM PUBLIC "${shim}")
  endif()
  target_link_libraries(${target} PRIVATE shlwapi uuid version)
endfunction()
