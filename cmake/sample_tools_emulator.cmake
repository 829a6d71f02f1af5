# Tests of a cross build run through CMAKE_CROSSCOMPILING_EMULATOR. With the
# Wine runner, a setup fixture starts the prefix's server and its first
# program before any test, so that no test waits on Wine's start-up.
#
# SAMPLE_TOOLS_TEST_PROPERTIES: test properties for every test suite (fixture
# included); empty for native builds.
set(SAMPLE_TOOLS_TEST_PROPERTIES)
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR MATCHES "wine_emulator\\.sh")
  add_test(NAME sample_tools.wine_start COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --start)
  set_tests_properties(sample_tools.wine_start PROPERTIES FIXTURES_SETUP sample_tools_wine
                                                          TIMEOUT 300)
  list(APPEND SAMPLE_TOOLS_TEST_PROPERTIES FIXTURES_REQUIRED sample_tools_wine)
  # Listing a test program's cases runs it under Wine too, the first time
  # before the fixture: leave room for the prefix to be created then.
  set(SAMPLE_TOOLS_DISCOVERY_TIMEOUT 120)
else()
  set(SAMPLE_TOOLS_DISCOVERY_TIMEOUT 30)
endif()
