# GoogleTest for the cross build: Debian ships its sources, which are compiled here with
# the cross compiler once per build tree.
if(NOT TARGET gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL)
  # The imported names the host's GoogleTest package gives, for the targets built here.
  set(quillet_gtest_aliases
    gtest gtest  gtest_main gtest_main  gmock gmock  gmock_main gmock_main  GTest gtest  Main gtest_main)
  while(quillet_gtest_aliases)
    list(POP_FRONT quillet_gtest_aliases alias target)
    if(NOT TARGET GTest::${alias})
      add_library(GTest::${alias} ALIAS ${target})
    endif()
  endwhile()
endif()
set(GTest_FOUND TRUE)
