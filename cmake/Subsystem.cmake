# tpc_subsystem(<target> [DEPS <libs...>])
# Builds every .cpp/.c under the calling folder into a static library. Includes are
# written from the project root ("job/PrintJob.h").
function(tpc_subsystem target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  if(NOT srcs)
    set(srcs "${PROJECT_SOURCE_DIR}/cmake/empty.cpp")
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
  if(ARG_DEPS)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# tpc_gtest(<name> SOURCES <files...> LIBS <libs...> [LABELS <labels...>]
#           [TOOLS <label> <test regex>...] [ENVIRONMENT <VAR=value...>])
# One GoogleTest executable; each test case becomes a CTest test. LABELS go on every test;
# TOOLS pairs put the label of an outside tool only on the tests ("Suite.Test") that run it.
function(tpc_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;TOOLS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    TEST_LIST ${name}_TESTS)
  # Labels and environment are lists, which gtest_discover_tests' PROPERTIES would split;
  # a script run after discovery sets them on the discovered tests instead.
  list(LENGTH ARG_TOOLS _n)
  math(EXPR _odd "${_n} % 2")
  if(_odd)
    message(FATAL_ERROR "tpc_gtest(${name}): TOOLS takes pairs of a label and a test regex")
  endif()
  if(ARG_LABELS OR ARG_TOOLS OR ARG_ENVIRONMENT)
    set(body "  set(labels [==[${ARG_LABELS}]==])\n")
    while(ARG_TOOLS)
      list(POP_FRONT ARG_TOOLS _label _regex)
      string(APPEND body "  if(test MATCHES [==[${_regex}]==])\n    list(APPEND labels [==[${_label}]==])\n  endif()\n")
    endwhile()
    string(APPEND body "  if(labels)\n    set_tests_properties(\"\${test}\" PROPERTIES LABELS \"\${labels}\")\n  endif()\n")
    if(ARG_ENVIRONMENT)
      string(APPEND body "  set_tests_properties(\"\${test}\" PROPERTIES ENVIRONMENT [==[${ARG_ENVIRONMENT}]==])\n")
    endif()
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
    file(WRITE "${script}" "foreach(test IN LISTS ${name}_TESTS)\n${body}endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  endif()
endfunction()
