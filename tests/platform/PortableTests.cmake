# The tests of the platform services that compile for every target, with no
# call of their own to the system: the full build runs them in platform_tests
# beside the POSIX-only ones, the Windows cross build
# (cmake/VantorPlatformOnly.cmake) runs them under wine. What a test must
# arrange in the system (a registry key, an environment variable) goes
# through small twins of the test support, picked like the program's.
#
# Paths are relative to tests/.
set(VANTOR_PORTABLE_PLATFORM_TESTS
  platform/ExecutablePathTest.cpp
  platform/FileStreamsTest.cpp
  platform/MachineRegistryKeyTest.cpp
  platform/MoveWithoutReplacingTest.cpp
  platform/OwnFilesTest.cpp
  platform/ProcessListTest.cpp
  platform/ProcessSpawnerTest.cpp
  platform/SingleInstanceAcrossProcessesTest.cpp
  platform/SystemProxyTest.cpp
  platform/TempFilesTest.cpp
  platform/UserLocaleTest.cpp)

# What they need besides: the sandbox, the environment, the probe's client
# and the fixtures that arrange the system, the last with a twin per system.
set(VANTOR_PORTABLE_PLATFORM_TEST_SUPPORT
  support/TestSandbox.cpp
  support/ScopedEnvironment.cpp
  support/PlatformProbeClient.cpp
  support/platform/EnvironmentVariables_posix.cpp
  support/platform/EnvironmentVariables_win32.cpp
  support/platform/ScopedMachineKey_posix.cpp
  support/platform/ScopedMachineKey_win32.cpp
  support/platform/ScopedUserLocale_posix.cpp
  support/platform/ScopedUserLocale_win32.cpp
  support/platform/ScopedUserProxy_posix.cpp
  support/platform/ScopedUserProxy_win32.cpp)

# The locale a Windows build's tests must be run with: a program under wine
# takes its Windows user locale from the Unix environment wine starts with
# (LC_ALL, LC_CTYPE, LANG), and from nothing the program itself can change,
# so the locale that UserLocaleTest expects
# (support/platform/ScopedUserLocale_win32.cpp) is arranged there. POSIX
# programs arrange it themselves.
set(VANTOR_PORTABLE_PLATFORM_TEST_LOCALE pt_BR)

# The second program they start, vantor_platform_probe, linked with the
# platform library only; it must lie beside the test program.
set(VANTOR_PLATFORM_PROBE_SOURCES support/PlatformProbe.cpp)

# Only this system's twins.
foreach(sources VANTOR_PORTABLE_PLATFORM_TEST_SUPPORT VANTOR_PLATFORM_PROBE_SOURCES)
  if(WIN32)
    list(FILTER ${sources} EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER ${sources} EXCLUDE REGEX "_win32\\.cpp$")
  endif()
endforeach()

# Defines platform_tests from the portable sources alone (the cross build),
# with the probe beside it; fixture names the CTest fixture the tests need,
# if any.
function(vantor_add_portable_platform_tests testsDir fixture)
  if(NOT VANTOR_PORTABLE_PLATFORM_TESTS)
    return()
  endif()
  list(TRANSFORM VANTOR_PORTABLE_PLATFORM_TESTS PREPEND "${testsDir}/" OUTPUT_VARIABLE tests)
  list(TRANSFORM VANTOR_PORTABLE_PLATFORM_TEST_SUPPORT PREPEND "${testsDir}/" OUTPUT_VARIABLE support)
  list(TRANSFORM VANTOR_PLATFORM_PROBE_SOURCES PREPEND "${testsDir}/" OUTPUT_VARIABLE probe)
  # The same variable gives wine the character set of the file names it
  # hands to Linux: a locale glibc does not know leaves it ASCII, and every
  # name beyond it unreachable. So the locale is compiled into the build
  # directory when the system lacks it.
  set(locale "${VANTOR_PORTABLE_PLATFORM_TEST_LOCALE}.UTF-8")
  set(environment "LC_ALL=${locale}" "LANG=${locale}")
  find_program(VANTOR_LOCALEDEF localedef)
  if(VANTOR_LOCALEDEF)
    set(locales "${CMAKE_BINARY_DIR}/locales")
    if(NOT EXISTS "${locales}/${locale}")
      file(MAKE_DIRECTORY "${locales}")
      execute_process(COMMAND "${VANTOR_LOCALEDEF}" -i "${VANTOR_PORTABLE_PLATFORM_TEST_LOCALE}" -f UTF-8
        "${locales}/${locale}" OUTPUT_QUIET ERROR_QUIET)
    endif()
    list(APPEND environment "LOCPATH=${locales}")
  endif()
  add_executable(vantor_platform_probe ${probe})
  target_include_directories(vantor_platform_probe PRIVATE "${testsDir}")
  target_link_libraries(vantor_platform_probe PRIVATE Vantor::platform)
  add_executable(platform_tests ${tests} ${support})
  target_include_directories(platform_tests PRIVATE "${testsDir}")
  target_link_libraries(platform_tests PRIVATE Vantor::platform GTest::gtest_main)
  add_dependencies(platform_tests vantor_platform_probe)
  # One CTest test for the whole program: under wine every start of a
  # program costs about a second.
  add_test(NAME platform_tests COMMAND platform_tests)
  set_tests_properties(platform_tests PROPERTIES TIMEOUT 300
    ENVIRONMENT "${environment}")
  if(fixture)
    set_tests_properties(platform_tests PROPERTIES FIXTURES_REQUIRED "${fixture}")
  endif()
endfunction()
