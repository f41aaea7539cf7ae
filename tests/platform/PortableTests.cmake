# The tests of the platform services that build for every system from the
# platform library, Boost.Filesystem and GoogleTest alone: the Linux build
# runs them in platform_tests, the Windows cross build under wine. Paths
# are relative to tests/.
set(VANTOR_PORTABLE_PLATFORM_TESTS
  platform/ExecutablePathTest.cpp
  platform/MachineRegistryKeyTest.cpp
  platform/MoveWithoutReplacingTest.cpp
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

# The environment a Windows build's tests must be run with: a program under
# wine takes its Windows user locale from the Unix environment wine starts
# with, and from nothing the program itself can change, so the locale that
# UserLocaleTest expects (support/platform/ScopedUserLocale_win32.cpp) is
# arranged there. POSIX programs arrange it themselves.
set(VANTOR_PORTABLE_PLATFORM_TEST_ENVIRONMENT LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8)

# The second program they start, vantor_platform_probe, linked with the
# platform library only; it must lie beside the test program.
set(VANTOR_PLATFORM_PROBE_SOURCES
  support/PlatformProbe.cpp
  support/platform/ProgramArguments_posix.cpp
  support/platform/ProgramArguments_win32.cpp)

# Only this system's twins.
foreach(sources VANTOR_PORTABLE_PLATFORM_TEST_SUPPORT VANTOR_PLATFORM_PROBE_SOURCES)
  if(WIN32)
    list(FILTER ${sources} EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER ${sources} EXCLUDE REGEX "_win32\\.cpp$")
  endif()
endforeach()
