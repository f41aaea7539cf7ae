# The tests of the platform services that compile for every target, with no
# call of their own to the system: the full build runs them in platform_tests
# beside the POSIX-only ones, the Windows cross build
# (cmake/VantorPlatformOnly.cmake) runs them under wine. What a test must
# arrange in the system (a registry key, an environment variable) goes
# through small twins of the test support, picked like the program's.
#
# Paths are relative to tests/.
set(VANTOR_PORTABLE_PLATFORM_TESTS)
set(VANTOR_PORTABLE_PLATFORM_TEST_SUPPORT)

# Defines platform_tests from the portable sources alone (the cross build);
# fixture names the CTest fixture the tests need, if any.
function(vantor_add_portable_platform_tests testsDir fixture)
  if(NOT VANTOR_PORTABLE_PLATFORM_TESTS)
    return()
  endif()
  list(TRANSFORM VANTOR_PORTABLE_PLATFORM_TESTS PREPEND "${testsDir}/" OUTPUT_VARIABLE tests)
  list(TRANSFORM VANTOR_PORTABLE_PLATFORM_TEST_SUPPORT PREPEND "${testsDir}/" OUTPUT_VARIABLE support)
  add_executable(platform_tests ${tests} ${support})
  target_include_directories(platform_tests PRIVATE "${testsDir}")
  target_link_libraries(platform_tests PRIVATE Vantor::platform GTest::gtest_main)
  # One CTest test for the whole program: under wine every start of a
  # program costs about a second.
  add_test(NAME platform_tests COMMAND platform_tests)
  set_tests_properties(platform_tests PROPERTIES TIMEOUT 300)
  if(fixture)
    set_tests_properties(platform_tests PROPERTIES FIXTURES_REQUIRED "${fixture}")
  endif()
endfunction()
