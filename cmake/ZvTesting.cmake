# zv_add_gtest(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable per subsystem folder keeps link time low; every
# test case is registered with ctest on its own so that failures name the case.
function(zv_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  # Optimised GCC 12 flags -Warray-bounds inside std::vector's own growth
  # code as the tests' byte fixtures use it (a false positive of that
  # release); the library code keeps the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${name} PRIVATE -Wno-array-bounds)
  endif()
  # Optimised whole, GCC 12 derives impossible lengths from the tests' own
  # constant arguments and reports them as overflows; the tests link the
  # objects' machine code instead, as they were compiled.
  if(CMAKE_BUILD_TYPE STREQUAL "Release" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_link_options(${name} PRIVATE -fno-lto)
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)
endfunction()
