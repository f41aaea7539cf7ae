# The layers of the program, each a static library, and where every source
# of src/ belongs: the one table the build and the include check read.
#
# A layer may include the layers it USES, never one above it. Lowest first.
set(VANTOR_LAYERS platform foundation transfer installer engine services game ui_console ui_wx program)
set(VANTOR_LAYER_platform_USES "")
set(VANTOR_LAYER_foundation_USES platform)
set(VANTOR_LAYER_transfer_USES foundation platform)
set(VANTOR_LAYER_installer_USES transfer foundation platform)
set(VANTOR_LAYER_engine_USES installer transfer foundation platform)
set(VANTOR_LAYER_services_USES foundation platform)
set(VANTOR_LAYER_game_USES engine installer transfer services foundation platform)
set(VANTOR_LAYER_ui_console_USES game engine installer transfer services foundation platform)
set(VANTOR_LAYER_ui_wx_USES game engine installer transfer services foundation platform)
set(VANTOR_LAYER_program_USES ui_wx ui_console game engine installer transfer services foundation platform)

# Paths relative to src/. "folder/" takes every file below it, unless a
# deeper folder or a file says otherwise; a file is named without its
# extension, so that its header and its source go together.
set(VANTOR_LAYER_TABLE
  # Operating-system services: one header each, a POSIX and a Windows twin.
  "platform/=platform"
  # Text, versions, configuration, log, options, events, sockets, languages,
  # files and processes, the signature check.
  "CheckSumToolkit=foundation"
  "core/=foundation"
  "events/=foundation"
  "i18n/=foundation"
  "io/=foundation"
  "system/=foundation"
  # Getting bytes: downloads, archives, news feeds.
  "archive/=transfer"
  "core/OrvaneRssItem=transfer"
  "net/=transfer"
  "system/ArchiveManager=transfer"
  "xml/=transfer"
  # Running an install manifest against the game directory.
  "patch/=installer"
  # Planning, component updates, the self-update, and the errors they report.
  "core/AbstractUpdateError=engine"
  "core/AbstractUpdateErrorNotifier=engine"
  "update/=engine"
  # The local services the running game talks to.
  "io/ServiceThread=services"
  "kelto/remoteControl/=services"
  "kelto/soundProxy/=services"
  "remoteControl/=services"
  # The program's centre and the game launcher.
  "core/AbstractGameManager=game"
  "core/Core=game"
  "core/DisplaySummary=game"
  "core/LaunchParameters=game"
  "core/PatchFullDescription=game"
  "core/UserInterface=game"
  "kelto/=game"
  "kelto/remoteControl/frames/=game"
  # Front ends.
  "ui/console/=ui_console"
  "ui/wx/=ui_wx"
  # The program's entry.
  "ProgramEntry=program"
  "VantorMain=program")

# The layer of a path relative to src/ in out, empty when the table has none.
function(vantor_layer_of path out)
  string(REGEX REPLACE "\\.[^./]+$" "" stem "${path}")
  set(found "")
  set(foundLength -1)
  foreach(entry IN LISTS VANTOR_LAYER_TABLE)
    string(FIND "${entry}" "=" at)
    string(SUBSTRING "${entry}" 0 ${at} key)
    math(EXPR valueAt "${at} + 1")
    string(SUBSTRING "${entry}" ${valueAt} -1 value)
    if(key MATCHES "/$")
      string(LENGTH "${key}" keyLength)
      string(FIND "${path}" "${key}" position)
      if(position EQUAL 0 AND keyLength GREATER foundLength)
        set(found "${value}")
        set(foundLength ${keyLength})
      endif()
    elseif(stem STREQUAL key)
      set(${out} "${value}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The sources (.cpp) of a layer, absolute, for the build target's system:
# the platform twins of the other system are left out.
function(vantor_layer_sources layer sourceDir out)
  file(GLOB_RECURSE all RELATIVE "${sourceDir}" CONFIGURE_DEPENDS "${sourceDir}/*.cpp")
  list(SORT all)
  set(sources "")
  foreach(path IN LISTS all)
    if(WIN32 AND (path MATCHES "_posix\\.cpp$" OR path MATCHES "Linux\\.cpp$"))
      continue()
    endif()
    if(NOT WIN32 AND (path MATCHES "_win32\\.cpp$" OR path MATCHES "Windows\\.cpp$"))
      continue()
    endif()
    vantor_layer_of("${path}" pathLayer)
    if(pathLayer STREQUAL "")
      message(FATAL_ERROR "src/${path} belongs to no layer: add it to VANTOR_LAYER_TABLE in cmake/VantorLayers.cmake")
    endif()
    if(pathLayer STREQUAL layer)
      list(APPEND sources "${sourceDir}/${path}")
    endif()
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
