# The WebView2 SDK for the Windows web view. Given as QUILLET_WEBVIEW2_SDK (an unpacked
# Microsoft.Web.WebView2 package), or restored at configure time with the .NET SDK's own
# `dotnet restore` into <build>/nuget from the NuGet feed dotnet is configured with.
# Without either the tree is a development build with the stand-in web host; a release
# configure refuses that (QuilletRelease.cmake).
set(QUILLET_WEBVIEW2_VERSION "1.0.3719.77" CACHE STRING "The Microsoft.Web.WebView2 package version restored with dotnet")
set(QUILLET_WEBVIEW2_SDK "" CACHE PATH
    "Unpacked Microsoft.Web.WebView2 package (contains build/native); empty restores it with dotnet when present")
option(QUILLET_WEBVIEW2_RESTORE "Restore the WebView2 SDK with dotnet when QUILLET_WEBVIEW2_SDK is empty" ON)

# Sets QUILLET_WEBVIEW2_SDK in the caller's scope to the restored package, or leaves it
# empty with a note saying why (no dotnet, or the restore turned off). A restore that fails
# stops the configure.
function(quillet_restore_webview2_sdk)
  if(QUILLET_WEBVIEW2_SDK OR NOT QUILLET_WEBVIEW2_RESTORE)
    return()
  endif()
  # Only the PATH decides, so a build can leave dotnet out by leaving it off the PATH.
  find_program(QUILLET_DOTNET dotnet NO_CMAKE_SYSTEM_PATH NO_CMAKE_INSTALL_PREFIX)
  if(NOT QUILLET_DOTNET)
    message(STATUS "WebView2 SDK: dotnet not found, so it is not restored")
    return()
  endif()
  set(packages "${CMAKE_BINARY_DIR}/nuget")
  set(package "${packages}/microsoft.web.webview2/${QUILLET_WEBVIEW2_VERSION}")
  if(NOT EXISTS "${package}/build/native/include/WebView2.h")
    execute_process(COMMAND "${QUILLET_DOTNET}" --version OUTPUT_VARIABLE dotnet_version
                    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE version_failed)
    if(version_failed OR NOT dotnet_version MATCHES "^([0-9]+)\\.")
      message(FATAL_ERROR "WebView2 SDK: ${QUILLET_DOTNET} --version failed "
                          "(configure with -DQUILLET_WEBVIEW2_RESTORE=OFF for a development build without WebView2)")
    endif()
    set(QUILLET_DOTNET_MAJOR "${CMAKE_MATCH_1}")
    set(project_dir "${CMAKE_BINARY_DIR}/webview2-restore")
    configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/webview2-sdk.csproj.in" "${project_dir}/webview2-sdk.csproj" @ONLY)
    message(STATUS "WebView2 SDK: restoring Microsoft.Web.WebView2 ${QUILLET_WEBVIEW2_VERSION} with dotnet")
    execute_process(
      COMMAND "${CMAKE_COMMAND}" -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
              DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
              "${QUILLET_DOTNET}" restore "${project_dir}/webview2-sdk.csproj" --packages "${packages}"
      WORKING_DIRECTORY "${project_dir}"
      OUTPUT_VARIABLE restore_output ERROR_VARIABLE restore_output RESULT_VARIABLE restore_failed)
    # A failed restore stops the configure: going on would quietly build the stand-in host.
    if(restore_failed OR NOT EXISTS "${package}/build/native/include/WebView2.h")
      message(FATAL_ERROR "WebView2 SDK: dotnet restore of Microsoft.Web.WebView2 ${QUILLET_WEBVIEW2_VERSION} failed "
                          "(configure with -DQUILLET_WEBVIEW2_RESTORE=OFF for a development build without WebView2):\n"
                          "${restore_output}")
    endif()
  endif()
  set(QUILLET_WEBVIEW2_SDK "${package}" PARENT_SCOPE)
endfunction()
