# Shared helpers for the project's targets.

# orva_library(<target> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# One static library per directory of src/; the include root is src/. DEPS
# are those its headers expose (their users need them too), PRIVATE_DEPS
# those only its sources use. Every library sees the program's identity.
function(orva_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC orva_identity ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# orva_test(<target> LABEL <label> SOURCES ... [DEPS ...] [TIMEOUT s] [ENV ...])
# A GoogleTest executable whose cases are registered with ctest under one label
# (unit, integration, gui, page or e2e).
# Its cases are listed when ctest reads the tests (PRE_TEST), not right after
# the link: a freshly linked program run inside a parallel build can fail to
# start with "Text file busy", which failed whole builds. ctest lists each
# executable once, before running any test, and again only when it was
# relinked; an executable that is missing shows as <target>_NOT_BUILT, one that
# cannot list its cases stops ctest with its output.
function(orva_test target)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;DEPS;ENV" ${ARGN})
  if(NOT ARG_LABEL)
    message(FATAL_ERROR "orva_test(${target}) needs a LABEL")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    ORVA_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ORVA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${target}
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${ARG_ENV}"
    DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()
