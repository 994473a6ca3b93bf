# Helpers shared by every part of the build.
include_guard(GLOBAL)

# Program-folder layout of `cmake --install`.
set(VEL_INSTALL_BINDIR "." CACHE STRING "Executables (program folder root)")
set(VEL_INSTALL_LIBDIR "lib" CACHE STRING "Shared libraries")
set(VEL_INSTALL_MODULEDIR "modules" CACHE STRING "COM servers")
set(VEL_INSTALL_SYSTEMDIR "system" CACHE STRING "System directory below the Windows directory")
set(VEL_INSTALL_KEELDIR "KEEL" CACHE STRING "Keel folder below the Windows directory")
set(VEL_INSTALL_REGISTRYDIR "registry" CACHE STRING "Registry hives")

set(CMAKE_INSTALL_RPATH "$ORIGIN/${VEL_INSTALL_LIBDIR}")
set(CMAKE_BUILD_WITH_INSTALL_RPATH OFF)

set(VEL_WARNINGS -Wall -Wextra)
if(VEL_WERROR)
  list(APPEND VEL_WARNINGS -Werror)
endif()
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${VEL_WARNINGS}>" "$<$<COMPILE_LANGUAGE:C>:${VEL_WARNINGS}>")

if(VEL_SANITIZE)
  add_compile_options(-fsanitize=${VEL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${VEL_SANITIZE})
endif()

# Under VEL_FUZZ every library and module carries libFuzzer's coverage instrumentation, so the
# fuzzer sees the code it drives; only the fuzz targets link libFuzzer itself.
if(VEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VEL_FUZZ=ON needs clang (CMAKE_CXX_COMPILER=clang++, CMAKE_C_COMPILER=clang)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Shared objects must resolve every symbol at link time; under clang's sanitizers and coverage
# instrumentation the runtime comes from the executable, so the check is left out there.
if((VEL_SANITIZE OR VEL_FUZZ) AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(VEL_NO_UNDEFINED "")
else()
  set(VEL_NO_UNDEFINED "-Wl,--no-undefined")
endif()

set_property(GLOBAL PROPERTY VEL_MODULES "")

# vel_add_module(name SOURCES ... [LIBS ...] [DESTINATION dir] [NO_INSTALL])
# A COM server: <name>.so, only the four COM exports visible.
function(vel_add_module name)
  cmake_parse_arguments(ARG "NO_INSTALL" "DESTINATION" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/com_module.map)
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/com_module.map ${VEL_NO_UNDEFINED})
  target_link_libraries(${name} PRIVATE velmodule velplatform ${ARG_LIBS})
  if(NOT ARG_DESTINATION)
    set(ARG_DESTINATION ${VEL_INSTALL_MODULEDIR})
  endif()
  if(NOT ARG_NO_INSTALL)
    file(RELATIVE_PATH rel_lib "/${ARG_DESTINATION}" "/${VEL_INSTALL_LIBDIR}")
    if(rel_lib STREQUAL "")
      set(rel_lib ".")
    endif()
    set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN/${rel_lib}")
    install(TARGETS ${name} LIBRARY DESTINATION ${ARG_DESTINATION})
    set_property(GLOBAL APPEND PROPERTY VEL_MODULES "${ARG_DESTINATION}/${name}.so")
  endif()
endfunction()

# vel_add_shared(name SOURCES ... [LIBS ...]): an installed shared library in lib/.
function(vel_add_shared name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${name} LIBRARY DESTINATION ${VEL_INSTALL_LIBDIR})
endfunction()

# vel_add_gtest(name SOURCES ... [LIBS ...]): one process per test case.
# Without VEL_BUILD_TESTS the target still exists (so callers may configure it) but is not built.
function(vel_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  if(NOT VEL_BUILD_TESTS)
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(VEL_SANITIZE MATCHES "address")
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/lsan_suppressions.cpp)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${ARG_PROPERTIES})
endfunction()

set_property(GLOBAL PROPERTY VEL_FUZZ_TARGETS "")

# vel_add_fuzz_target(name SOURCES ... [LIBS ...] CORPUS dir)
# libFuzzer under clang with VEL_FUZZ=ON (listed in fuzz-targets.txt for scripts/fuzz.sh);
# otherwise a replay driver run by ctest over the seeds.
function(vel_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(VEL_FUZZ)
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    set_property(GLOBAL APPEND PROPERTY VEL_FUZZ_TARGETS "${name}\t$<TARGET_FILE:${name}>\t${ARG_CORPUS}")
  else()
    add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/fuzz_replay.cpp)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    if(VEL_BUILD_TESTS AND ARG_CORPUS)
      add_test(NAME ${name}.replay COMMAND ${name} ${ARG_CORPUS})
    endif()
  endif()
endfunction()

# vel_add_benchmark(name SOURCES ... [LIBS ...]): built, never run by ctest.
function(vel_add_benchmark name)
  if(NOT VEL_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# Writes fuzz-targets.txt into the build folder: one line per fuzz target, its name, executable
# and seed corpus separated by tabs. Empty unless VEL_FUZZ is on.
function(vel_finish_fuzz_targets)
  get_property(targets GLOBAL PROPERTY VEL_FUZZ_TARGETS)
  list(JOIN targets "\n" text)
  if(NOT text STREQUAL "")
    string(APPEND text "\n")
  endif()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets.txt CONTENT "${text}")
endfunction()

# Writes modules.list (relative paths of every installed COM server) into the program folder.
function(vel_finish_modules_list)
  get_property(mods GLOBAL PROPERTY VEL_MODULES)
  list(JOIN mods "\n" text)
  if(NOT text STREQUAL "")
    string(APPEND text "\n")
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/modules.list "${text}")
  install(FILES ${CMAKE_BINARY_DIR}/modules.list DESTINATION ${VEL_INSTALL_BINDIR})
endfunction()
