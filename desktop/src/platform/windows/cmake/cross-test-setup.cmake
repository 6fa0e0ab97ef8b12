# Included by the mingw-w64 toolchain right after the top-level project() call.
if(NOT QUILLET_FUZZ)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
