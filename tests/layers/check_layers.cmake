# Fails when an include breaks the layer order of the station's code. Each folder may include
# its own headers and those of the folders listed for it; nothing outside app/ includes Qt.
# Tools (tools/, bench/, sim/cardsim/) and tests may include everything; app/ may use the
# dry run (tools/dryrun) for the cycle time.
#   cmake -DSOURCE_DIR=<repository> -P check_layers.cmake

cmake_minimum_required(VERSION 3.25)

set(allowed_core core)
set(allowed_config core config)
set(allowed_servo core config servo)
set(allowed_manual core config servo manual)
set(allowed_preview core config servo manual preview)
set(allowed_nc core config servo manual preview nc)
set(allowed_files core config servo manual preview nc files)
set(allowed_service core config servo manual preview nc files service)
set(allowed_station core config servo manual preview nc files service station)
set(allowed_app core config servo manual preview nc files service station app tools)
set(allowed_sim core sim)
set(allowed_cardlib cardlib)

set(failures "")
foreach(folder core config servo manual preview nc files service station app sim cardlib)
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
       ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(source ${sources})
    # The virtual card's daemon is a tool: it serves the simulated card through the kit.
    if(source MATCHES "^sim/cardsim/")
      continue()
    endif()
    file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line ${includes})
      if(line MATCHES "#[ \t]*include[ \t]*\"([^/\"]+)/")
        set(target ${CMAKE_MATCH_1})
        if(NOT target IN_LIST allowed_${folder})
          string(APPEND failures "${source}: ${line} (${folder}/ may include only: ${allowed_${folder}})\n")
        endif()
      elseif(line MATCHES "#[ \t]*include[ \t]*<Q" AND NOT folder STREQUAL "app")
        string(APPEND failures "${source}: ${line} (Qt belongs to app/ alone)\n")
      endif()
    endforeach()
  endforeach()
endforeach()

# The captions of buttons (a string with a "&" before the access key, as "&Resume" or "AL&L") are
# the windows' own: the station's logic below station/ and station/ itself hold none.
set(caption_failures "")
foreach(folder nc manual servo station)
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
       ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(source ${sources})
    file(READ ${SOURCE_DIR}/${source} text)
    # A quote as a character literal would start a string that is none.
    string(REPLACE "'\"'" "" text "${text}")
    string(REGEX MATCHALL "\"([^\"\\\n]|\\.)*\"" literals "${text}")
    foreach(literal ${literals})
      if(literal MATCHES "&[A-Za-z0-9]")
        string(APPEND caption_failures "${source}: ${literal}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "Includes against the layer order:\n${failures}")
endif()
if(caption_failures)
  message(FATAL_ERROR "Captions outside the windows:\n${caption_failures}")
endif()
message(STATUS "Layer order kept, no caption below the windows")
