# Project-wide compiler settings and the helpers every folder uses.

# Warnings are errors in developer and CI builds, so a new one is fixed where it appears. The
# package build turns that off: a user's newer compiler with new warnings must still build it.
option(SCOUTREL_WERROR "Treat compiler warnings as errors" ON)
add_compile_options(-Wall -Wextra -Wpedantic)
if(SCOUTREL_WERROR)
  add_compile_options(-Werror)
endif()
add_compile_definitions(QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)

if(SCOUTREL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzz build (clang): every library carries libFuzzer's coverage hooks and both sanitizers,
# so a target sees into the code it calls and undefined behaviour stops a run like a crash.
if(SCOUTREL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "SCOUTREL_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# ScoutrelVersion.h: SCOUTREL_VERSION, for every program and the About window.
configure_file(${CMAKE_CURRENT_LIST_DIR}/ScoutrelVersion.h.in
               ${CMAKE_BINARY_DIR}/generated/ScoutrelVersion.h @ONLY)
add_library(scoutrel_version INTERFACE)
target_include_directories(scoutrel_version INTERFACE ${CMAKE_BINARY_DIR}/generated)

set(SCOUTREL_NETNS_RUN ${CMAKE_SOURCE_DIR}/tests/netns/netns-run.sh CACHE INTERNAL "")

# scoutrel_library(name folder-sources... LIBS deps...)
# One static library per subsystem folder.
function(scoutrel_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${L_LIBS})
endfunction()

# What every test's environment tells the sanitizers: leaks are reported (and fail the test),
# but for the few of Qt's own and the system libraries' that tests/lsan.supp names with why.
set(SCOUTREL_SANITIZER_ENV
    "ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
    CACHE INTERNAL "")

# scoutrel_add_test(name SOURCES ... LIBS ... [NETNS] [TIMEOUT s])
# A QtTest executable run by CTest with the offscreen platform. NETNS tests run inside a
# private network namespace made by tests/netns/netns-run.sh, never in the host's own network.
function(scoutrel_add_test name)
  cmake_parse_arguments(T "NETNS" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE Qt6::Test scoutrel_test_support ${T_LIBS})
  if(T_NETNS)
    add_test(NAME ${name} COMMAND ${SCOUTREL_NETNS_RUN} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 LABELS netns)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # Each test has folders of its own for what programs keep in the user's config, data and
  # cache folders (the window's state, the trust file, the last search's MACs), so no test
  # touches the user's own. The window speaks the locale's language: tests run in English
  # whatever the developer's is.
  # The runtime folder too: the claims on recorders that a change takes live there, and tests
  # of other builds on the same machine change recorders of the same MACs at the same time.
  set(home ${CMAKE_BINARY_DIR}/test-home/${name})
  file(MAKE_DIRECTORY ${home}/runtime)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "LANGUAGE=;LC_ALL=C.UTF-8;QT_QPA_PLATFORM=offscreen;SCOUTREL_SIM=${CMAKE_BINARY_DIR}/sim/scoutrel-sim;SCOUTREL_CLI=${CMAKE_BINARY_DIR}/cli/scoutrel-cli;${SCOUTREL_SANITIZER_ENV};XDG_CONFIG_HOME=${home}/config;XDG_DATA_HOME=${home}/data;XDG_CACHE_HOME=${home}/cache;XDG_RUNTIME_DIR=${home}/runtime")
endfunction()
