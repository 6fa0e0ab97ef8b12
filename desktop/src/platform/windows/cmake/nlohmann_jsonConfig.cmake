# Makes the build machine's header-only JSON library usable from the cross build without
# putting all of /usr/include (glibc headers) on the Windows include path.
if(NOT TARGET nlohmann_json::nlohmann_json)
  set(quillet_json_shim ${CMAKE_BINARY_DIR}/cross-shims/json/include)
  if(NOT EXISTS ${quillet_json_shim}/nlohmann)
    file(MAKE_DIRECTORY ${quillet_json_shim})
    file(CREATE_LINK /usr/include/nlohmann ${quillet_json_shim}/nlohmann SYMBOLIC)
  endif()
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${quillet_json_shim})
endif()
set(nlohmann_json_FOUND TRUE)
