# sablex_module(NAME SOURCES...): one internal static library of the shared
# library. Its sources see include/ and src/. A subsystem not yet written
# has no sources and becomes an empty interface library.
function(sablex_module name)
  cmake_parse_arguments(M "" "" "SOURCES" ${ARGN})
  if(M_SOURCES)
    add_library(${name} STATIC ${M_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/include
                                              ${PROJECT_SOURCE_DIR}/src)
    target_compile_definitions(${name} PRIVATE SABLEX_BUILDING_LIBRARY=1)
    set_property(GLOBAL APPEND PROPERTY SABLEX_MODULES ${name})
  else()
    add_library(${name} INTERFACE)
  endif()
endfunction()

# sablex_test(NAME SOURCES... [DEPS targets...]): one GoogleTest program
# registered with CTest; it links every internal library (sablex_internal).
function(sablex_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include
                                             ${PROJECT_SOURCE_DIR}/src
                                             ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_DEPS} sablex_internal
                                        GTest::gtest GTest::gtest_main
                                        Threads::Threads)
  # Each variable its own ENVIRONMENT entry: a ";" inside one value would
  # split the property list.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "SABLEX_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
               ENVIRONMENT "SABLEX_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()
