# Test helpers for code that runs under a real JVM (see tests/host/README.md).
#
# tpc_jvm_gtest(<name> SOURCES <cpp...> [JAVA <java...>] [LIBS <libs...>] [LABELS <labels...>]
#               [TOOLS <label> <test regex>...])
#   A GoogleTest executable that starts a JVM in its own process (tests/host/harness/JvmHarness.h)
#   with the host classes, the recording helpers of tests/host/java and the test's own Java
#   classes on the class path.
#
# tpc_jvm_main_test(<name> MAIN <class> [JAVA <java...>] [CLASSPATH <jars...>] [NO_HOST_JAR]
#                   [ARGS <args...>] [LABELS <labels...>])
#   Runs the main class of a test in the java launcher, with the built library on
#   java.library.path; the test passes when the program exits with 0.

# Cache entries, so that the functions see them from every directory.
set(TPC_JVM_OPTIONS -Xcheck:jni -Dfile.encoding=UTF-8 CACHE INTERNAL "Options of every test JVM")
# The JVM uses SIGSEGV itself and leaks by design; leaks are checked by the native tests.
set(TPC_JVM_ASAN_OPTIONS
    "handle_segv=0:allow_user_segv_handler=1:detect_leaks=0:suppressions=${CMAKE_CURRENT_SOURCE_DIR}/jvm-asan.supp"
    CACHE INTERNAL "ASAN_OPTIONS of the JVM tests")
if(TPC_SANITIZE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE _asan OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(TPC_ASAN_RUNTIME "${_asan}" CACHE INTERNAL "ASan runtime preloaded into the java launcher")
endif()

function(_tpc_test_jar name out_var)
  include(UseJava)  # its settings are scoped to the directory that includes it
  cmake_parse_arguments(ARG "" "" "JAVA;INCLUDE_JARS" ${ARGN})
  if(ARG_JAVA)
    set(_jars)
    foreach(j IN LISTS ARG_INCLUDE_JARS)
      get_target_property(_f ${j} JAR_FILE)
      list(APPEND _jars "${_f}")
    endforeach()
    add_jar(${name}_java SOURCES ${ARG_JAVA} INCLUDE_JARS ${_jars}
            OUTPUT_DIR "${CMAKE_CURRENT_BINARY_DIR}")
    foreach(j IN LISTS ARG_INCLUDE_JARS)
      add_dependencies(${name}_java ${j})
    endforeach()
    get_target_property(_jar ${name}_java JAR_FILE)
    set(${out_var} "${_jar}" PARENT_SCOPE)
  else()
    set(${out_var} "" PARENT_SCOPE)
  endif()
endfunction()

# Recording host objects shared by the JVM tests (tests/host/java/tpctest).
file(GLOB _helpers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/host/java/tpctest/*.java")
set(TPC_TEST_HOST_JAVA "${_helpers}" CACHE INTERNAL "Java helpers of the JVM tests")

function(tpc_jvm_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;JAVA;LIBS;LABELS;TOOLS" ${ARGN})
  _tpc_test_jar(${name} _jar JAVA ${ARG_JAVA} ${TPC_TEST_HOST_JAVA} INCLUDE_JARS tpc_host)
  set(_cp "${TPC_HOST_JAR}")
  if(_jar)
    string(APPEND _cp ":${_jar}")
  endif()
  set(_env "ASAN_OPTIONS=${TPC_JVM_ASAN_OPTIONS}")
  tpc_gtest(${name}
    SOURCES ${ARG_SOURCES} "${PROJECT_SOURCE_DIR}/tests/host/harness/JvmHarness.cpp"
    LIBS ${ARG_LIBS} ${JNI_LIBRARIES} tpc_log ${CMAKE_DL_LIBS}
    LABELS jvm ${ARG_LABELS}
    TOOLS ${ARG_TOOLS}
    ENVIRONMENT "${_env}")
  target_include_directories(${name} PRIVATE ${JNI_INCLUDE_DIRS})
  target_compile_definitions(${name} PRIVATE
    TPC_JVM_CLASSPATH="${_cp}"
    TPC_LIBRARY_DIR="$<TARGET_FILE_DIR:TervanePDLComposer_ZRA>")
  add_dependencies(${name} tpc_host)
  if(_jar)
    add_dependencies(${name} ${name}_java)
  endif()
endfunction()

function(tpc_jvm_main_test name)
  cmake_parse_arguments(ARG "NO_HOST_JAR" "MAIN" "JAVA;CLASSPATH;ARGS;LABELS" ${ARGN})
  set(_jars ${ARG_CLASSPATH})
  if(NOT ARG_NO_HOST_JAR)
    list(PREPEND _jars "${TPC_HOST_JAR}")
    set(_include tpc_host)
    set(_helpers ${TPC_TEST_HOST_JAVA})
  endif()
  _tpc_test_jar(${name} _jar JAVA ${ARG_JAVA} ${_helpers} INCLUDE_JARS ${_include})
  if(_jar)
    list(APPEND _jars "${_jar}")
  endif()
  string(REPLACE ";" ":" _cp "${_jars}")
  add_test(NAME ${name}
    COMMAND ${Java_JAVA_EXECUTABLE} ${TPC_JVM_OPTIONS}
            "-Djava.library.path=$<TARGET_FILE_DIR:TervanePDLComposer_ZRA>"
            -cp "${_cp}" ${ARG_MAIN} ${ARG_ARGS}
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  set(_env "ASAN_OPTIONS=${TPC_JVM_ASAN_OPTIONS}")
  if(TPC_SANITIZE)
    list(APPEND _env "LD_PRELOAD=${TPC_ASAN_RUNTIME}")
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${_env}" LABELS "jvm;${ARG_LABELS}")
  # The test runs against the built library and host classes.
  if(NOT TARGET tpc_jvm_main_tests)
    add_custom_target(tpc_jvm_main_tests ALL)
    add_dependencies(tpc_jvm_main_tests TervanePDLComposer_ZRA tpc_host)
  endif()
  if(_jar)
    add_dependencies(tpc_jvm_main_tests ${name}_java)
  endif()
endfunction()
