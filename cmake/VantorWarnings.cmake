# Settings shared by every target of the project, applied through an interface
# target so that third-party code found by find_package is left alone.
add_library(vantor_settings INTERFACE)
add_library(Vantor::settings ALIAS vantor_settings)
option(VANTOR_WERROR "Treat warnings in the project's own code as errors" OFF)

# Warnings that point at real faults (a local hiding another, a cast that
# drops const or changes meaning, a base without a virtual destructor, an
# override that hides instead, a repeated condition) and that the code is kept
# clean of. Headers of third-party libraries come in as system includes, so
# these reach our own code only. Left out: -Wnull-dereference (reports inside
# Boost.Asio's inlined code, and which ones depends on the optimiser),
# -Wuseless-cast (casts that only this platform's typedefs make useless),
# -Wshadow beyond locals (every constructor parameter named after its member).
# -Wconversion and -Wsign-conversion are candidates: src/ is nearly clean of
# them, tests/ and tools/ are not yet counted.
set(_vantor_warnings
  -Wall -Wextra -Wpedantic
  -Wnon-virtual-dtor -Woverloaded-virtual
  -Wcast-qual -Wold-style-cast
  -Wformat=2
  -Wimplicit-fallthrough)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC only; clang refuses flags it does not know. Clang's plain -Wshadow
  # already leaves constructor parameters alone.
  list(APPEND _vantor_warnings
    -Wshadow=local -Wduplicated-cond -Wduplicated-branches -Wlogical-op)
else()
  list(APPEND _vantor_warnings -Wshadow)
endif()
if(VANTOR_WERROR)
  list(APPEND _vantor_warnings -Werror)
endif()
target_compile_options(vantor_settings INTERFACE
  "$<$<COMPILE_LANGUAGE:CXX>:${_vantor_warnings}>")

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
