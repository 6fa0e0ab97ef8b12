# Release builds. A build is a release build when QUILLET_RELEASE is ON; it is ON by
# default when CMAKE_BUILD_TYPE is Release and OFF otherwise, so ./run, ./test and other
# development trees (RelWithDebInfo, Debug) are not release builds. A release build must
# ship what users run, so configuring one fails at once when it would embed the fixture
# page instead of the web client, the stand-in web host instead of WebView2, or trust the
# development update key; and it never has the test hooks or a development origin.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  set(_quillet_release_default ON)
else()
  set(_quillet_release_default OFF)
endif()
option(QUILLET_RELEASE "A release build: the real web client, web host and update key only" ${_quillet_release_default})

function(quillet_check_release_build dev_pubkey)
  if(NOT QUILLET_RELEASE)
    return()
  endif()
  set(refusals "")
  if(NOT EXISTS "${QUILLET_WEB_DIST}/app.html")
    list(APPEND refusals
      "there is no built web client at ${QUILLET_WEB_DIST} (no app.html). Build it (npm ci && npm run build in web/) or set QUILLET_WEB_DIST. Only development and test builds embed the fixture page.")
  endif()
  if(QUILLET_PLATFORM STREQUAL "windows" AND NOT QUILLET_WEBVIEW2_SDK)
    list(APPEND refusals
      "QUILLET_WEBVIEW2_SDK is not set: a Windows release needs the WebView2 SDK. Only development and test builds use the stand-in web host.")
  endif()
  if(QUILLET_UPDATER_PUBKEY STREQUAL dev_pubkey)
    list(APPEND refusals
      "QUILLET_UPDATER_PUBKEY is the development update key: pass the release key's public half (quillet-sign-update generate prints it). Only development and test builds trust the development key.")
  elseif(NOT QUILLET_UPDATER_PUBKEY MATCHES "^[A-Za-z0-9+/]+=*$")
    list(APPEND refusals "QUILLET_UPDATER_PUBKEY is not a base64 minisign public key file.")
  endif()
  if(QUILLET_TEST_HOOKS)
    list(APPEND refusals "QUILLET_TEST_HOOKS is ON: the test-only hooks are for test builds.")
  endif()
  if(QUILLET_DEV_SERVICE_ORIGIN)
    list(APPEND refusals "QUILLET_DEV_SERVICE_ORIGIN is set (${QUILLET_DEV_SERVICE_ORIGIN}): a release talks to its production origin only.")
  endif()
  if(refusals)
    list(JOIN refusals "\n  - " text)
    message(FATAL_ERROR "This is a release build (QUILLET_RELEASE=ON), and:\n  - ${text}\n"
                        "Configure a development build (QUILLET_RELEASE=OFF, a CMAKE_BUILD_TYPE other than Release) to go without.")
  endif()
  message(STATUS "Release build: web client from ${QUILLET_WEB_DIST}, release update key")
endfunction()
