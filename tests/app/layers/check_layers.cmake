# Reads the includes of every C++ file below app/ and fails on one that
# reaches from a layer into a layer above it. The layers, bottom first, are
# the folders of app/ in the order of LAYERS; a file may include its own
# layer and those below. A folder of app/ that is not a layer, or an include
# of one, fails too, so a new folder is placed before it is used.
#
# A layer can also reach upward without an include: a member function of a
# class declared in a lower layer but defined in a file of a higher one
# makes the lower layer call up at link time. Every out-of-class definition
# `Class::member(` at the start of a line is held against the layer of the
# header that defines `Class`.
#
#   cmake -DAPP_DIR=<source>/app -P check_layers.cmake

set(LAYERS core services shell auth widgets screens wiring)

if(NOT APP_DIR OR NOT IS_DIRECTORY "${APP_DIR}")
  message(FATAL_ERROR "APP_DIR must name the app/ folder")
endif()

file(GLOB entries LIST_DIRECTORIES true RELATIVE "${APP_DIR}" "${APP_DIR}/*")
foreach(entry ${entries})
  if(IS_DIRECTORY "${APP_DIR}/${entry}" AND NOT entry STREQUAL "assets")
    list(FIND LAYERS "${entry}" known)
    if(known EQUAL -1)
      list(APPEND faults "app/${entry}/ is in no layer")
    endif()
  endif()
endforeach()

file(GLOB_RECURSE sources RELATIVE "${APP_DIR}" "${APP_DIR}/*.h" "${APP_DIR}/*.cpp" "${APP_DIR}/*.in")
set(name "[A-Za-z_][A-Za-z0-9_]*")
# The line that opens a class's definition, not a forward declaration.
set(classHead "^[ \t]*(class|struct)[ \t]+${name}[ \t]*(final)?[ \t]*(:[^:]|{|$)")

# The highest layer whose headers define each class (a nested one by its
# own name), so a name two layers share is never held against the lower.
foreach(source ${sources})
  if(NOT source MATCHES "\\.h$")
    continue()
  endif()
  string(REGEX MATCH "^[^/]+" layer "${source}")
  list(FIND LAYERS "${layer}" rank)
  file(STRINGS "${APP_DIR}/${source}" heads REGEX "${classHead}")
  foreach(line ${heads})
    string(REGEX REPLACE "^[ \t]*(class|struct)[ \t]+(${name}).*" "\\2" class "${line}")
    if(NOT DEFINED classRank_${class} OR rank GREATER classRank_${class})
      set(classRank_${class} ${rank})
      set(classHeader_${class} ${source})
    endif()
  endforeach()
endforeach()

set(checked 0)
foreach(source ${sources})
  string(REGEX MATCH "^[^/]+" layer "${source}")
  list(FIND LAYERS "${layer}" rank)
  if(rank EQUAL -1)
    # A file at the top of app/ (a generated header's template) is in no layer.
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  file(STRINGS "${APP_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]app/")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]app/([^>\"]*)[>\"].*" "\\1" target "${line}")
    string(REGEX MATCH "^[^/]+" used "${target}")
    list(FIND LAYERS "${used}" usedRank)
    if(usedRank EQUAL -1)
      list(APPEND faults "app/${source} includes app/${target}, which is in no layer")
    elseif(usedRank GREATER rank)
      list(APPEND faults "app/${source} (${layer}) includes app/${target} (${used}, above it)")
    endif()
  endforeach()

  file(STRINGS "${APP_DIR}/${source}" own REGEX "${classHead}")
  set(local "")
  foreach(line ${own})
    string(REGEX REPLACE "^[ \t]*(class|struct)[ \t]+(${name}).*" "\\2" class "${line}")
    list(APPEND local ${class})
  endforeach()
  file(STRINGS "${APP_DIR}/${source}" definitions REGEX "^[A-Za-z_~][^;=(]*${name}::~?${name}[ \t]*\\(")
  foreach(line ${definitions})
    string(REGEX MATCH "(${name}::)+~?${name}[ \t]*\\(" chain "${line}")
    string(REGEX REPLACE "::~?${name}[ \t]*\\($" "" qualifiers "${chain}")
    string(REPLACE "::" ";" qualifiers "${qualifiers}")
    foreach(class ${qualifiers})
      if(DEFINED classRank_${class})
        list(FIND local "${class}" isLocal)
        if(isLocal EQUAL -1 AND classRank_${class} LESS rank)
          list(GET LAYERS ${classRank_${class}} declared)
          list(APPEND faults
            "app/${source} (${layer}) defines a member of ${class}, declared in app/${classHeader_${class}} (${declared}, below it)")
        endif()
        break()
      endif()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no source found below ${APP_DIR}")
endif()
if(faults)
  list(LENGTH faults count)
  list(JOIN faults "\n  " listed)
  message(FATAL_ERROR "${count} fault(s) against the layers (${LAYERS}, bottom first):\n  ${listed}")
endif()
message(STATUS "${checked} files of app/ reach only their own layer and those below")
