# Settings shared by every target of the project, applied through an interface
# target so that third-party code found by find_package is left alone.
add_library(vantor_settings INTERFACE)
add_library(Vantor::settings ALIAS vantor_settings)
target_compile_options(vantor_settings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra>)

if(VANTOR_SANITIZE)
  string(REPLACE " " "" _vantor_sanitize "${VANTOR_SANITIZE}")
  if(NOT _vantor_sanitize MATCHES "^(address|undefined|address,undefined|undefined,address|thread)$")
    message(FATAL_ERROR "VANTOR_SANITIZE must be address, undefined, address,undefined or thread (got '${VANTOR_SANITIZE}')")
  endif()
  target_compile_options(vantor_settings INTERFACE -fsanitize=${_vantor_sanitize} -fno-omit-frame-pointer)
  # GCC 12's flow analysis reports uninitialised members inside libstdc++'s
  # own std::function and std::regex once instrumented; those reports are
  # about the library's headers and only appear in sanitizer builds.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(vantor_settings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-maybe-uninitialized>)
    # Boost.Asio's headers use atomic_thread_fence, which GCC reports as
    # unsupported by ThreadSanitizer; the reports are about the library.
    if(_vantor_sanitize STREQUAL "thread")
      target_compile_options(vantor_settings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-tsan>)
    endif()
  endif()
  target_link_options(vantor_settings INTERFACE -fsanitize=${_vantor_sanitize})
endif()

if(VANTOR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VANTOR_FUZZ needs clang (configure with CC=clang CXX=clang++)")
  endif()
  # Everything is instrumented for coverage; only the fuzz programs get libFuzzer's main.
  target_compile_options(vantor_settings INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(vantor_settings INTERFACE -fsanitize=address,undefined)
endif()

# Twin implementations of a platform service are named Service_posix.cpp and
# Service_win32.cpp; this picks the one for the target.
if(WIN32)
  set(VANTOR_PLATFORM_SUFFIX win32)
else()
  set(VANTOR_PLATFORM_SUFFIX posix)
endif()
