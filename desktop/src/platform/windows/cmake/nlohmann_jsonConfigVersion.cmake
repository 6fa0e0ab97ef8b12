# The version of the build machine's JSON library, which the shim below hands on.
include(/usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake OPTIONAL RESULT_VARIABLE quillet_json_version_file)
if(NOT quillet_json_version_file)
  set(PACKAGE_VERSION_UNSUITABLE TRUE)
endif()
