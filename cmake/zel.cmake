# Helpers shared by the subsystem folders.

# zel_test(<name> SOURCES <files...> LIBS <libs...>)
# A GoogleTest executable registered with CTest. Tools the test runs are
# passed to it as ZEL_TOOL_<NAME> compile definitions via TOOLS <targets...>.
function(zel_test name)
  if(NOT ZEL_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;TOOLS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} zel_testlib GTest::gtest GTest::gtest_main)
  foreach(tool ${T_TOOLS})
    string(TOUPPER ${tool} upper)
    target_compile_definitions(${name} PRIVATE ZEL_TOOL_${upper}="$<TARGET_FILE:${tool}>")
    add_dependencies(${name} ${tool})
  endforeach()
  target_compile_definitions(${name} PRIVATE ZEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# zel_fuzz(<name> SOURCES <files...> LIBS <libs...>)
# A fuzz target defining LLVMFuzzerTestOneInput. With ZEL_FUZZ it links
# libFuzzer; otherwise it links a small driver that replays the files given on
# its command line plus a fixed number of pseudo-random inputs, and the suite
# runs it as a smoke test.
function(zel_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;SEEDS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  if(ZEL_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${name} PRIVATE zel_fuzz_driver)
    if(ZEL_TESTS)
      add_test(NAME ${name} COMMAND ${name} ${F_SEEDS})
    endif()
  endif()
endfunction()
