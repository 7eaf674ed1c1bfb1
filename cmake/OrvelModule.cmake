# orvel_module(NAME SOURCES ... DEPS ... [PRIVATE_DEPS ...]): one static library per
# module. DEPS are public: the module's headers include them, so its users get them too.
# PRIVATE_DEPS serve only the module's own sources. Headers are included as
# <ModuleName/Header.h>, so the repository root is the include root.
function(orvel_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(ARG_PRIVATE_DEPS)
    target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_DEPS})
  endif()
endfunction()

# orvel_tests(NAME SOURCES ... DEPS ... [LABELS ...] [INTEGRATION pattern] [SERIAL pattern]):
# the module's one test executable, each GoogleTest case registered with CTest. With
# INTEGRATION, the cases matching the gtest filter pattern (those that need the servers of
# scripts/test-services) are labelled integration and the others unit. SERIAL cases (a part
# of the integration ones) share server state, so CTest runs them one at a time, across
# every test executable (one lock for all).
# A case that hangs is ended after ORVEL_TEST_TIMEOUT seconds. The longest cases (the
# generated checks against the servers) take a minute or two on a quiet machine and four
# times that beside as many busy threads again as cores, so the limit leaves room for that.
set(ORVEL_TEST_TIMEOUT 900)
function(orvel_tests name)
  cmake_parse_arguments(ARG "" "INTEGRATION;SERIAL" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT ORVEL_BUILD_TESTS)
    return()
  endif()
  # Every test program waits for the work its tests left on detached threads before it ends.
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/OrvelPlatform/testing/DetachedWorkAtExit.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} OrvelPlatform GTest::gtest GTest::gmock GTest::gtest_main)
  if(ARG_INTEGRATION)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      TEST_FILTER "-${ARG_INTEGRATION}" PROPERTIES LABELS unit TIMEOUT ${ORVEL_TEST_TIMEOUT})
    if(ARG_SERIAL)
      gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        TEST_FILTER "${ARG_INTEGRATION}-${ARG_SERIAL}" PROPERTIES LABELS integration TIMEOUT ${ORVEL_TEST_TIMEOUT})
      gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        TEST_FILTER "${ARG_SERIAL}" PROPERTIES LABELS integration TIMEOUT ${ORVEL_TEST_TIMEOUT} RESOURCE_LOCK orvel_serial)
    else()
      gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        TEST_FILTER "${ARG_INTEGRATION}" PROPERTIES LABELS integration TIMEOUT ${ORVEL_TEST_TIMEOUT})
    endif()
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ORVEL_TEST_TIMEOUT})
  endif()
endfunction()
