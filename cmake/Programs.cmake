# Each program is built twice from the same objects: bin/NAME, which `make
# run`, `make install` and `make package` use and which ignores SKEDO_FAULT,
# and, in builds with tests, test-bin/NAME, whose service calls tests can make
# fail. Tests run the second (SKEDO_TEST_BIN_DIR). The two differ only in the
# fault layer they link, so their sources are compiled once.
set(SKEDO_TEST_BIN_DIR ${CMAKE_BINARY_DIR}/test-bin)

function(skedo_program name)
  cmake_parse_arguments(PROGRAM "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_library(${name}_objects OBJECT ${PROGRAM_SOURCES})
  target_compile_definitions(${name}_objects PRIVATE SKEDO_VERSION="${PROJECT_VERSION}")
  target_link_libraries(${name}_objects PUBLIC ${PROGRAM_LIBRARIES})
  add_executable(${name})
  target_link_libraries(${name} PRIVATE ${name}_objects skedo_no_faults)
  if(BUILD_TESTING)
    add_executable(${name}_for_tests)
    target_link_libraries(${name}_for_tests PRIVATE ${name}_objects skedo_faults)
    set_target_properties(${name}_for_tests PROPERTIES OUTPUT_NAME ${name}
                          RUNTIME_OUTPUT_DIRECTORY ${SKEDO_TEST_BIN_DIR})
  endif()
endfunction()
