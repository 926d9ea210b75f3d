# The order of the folders of src/, from the top; each includes only folders after it in this list (and
# itself). The README's layout section states the same order. Run as a script:
#   cmake -DSOURCE=<dir holding the folders> [-DSTAMP=<file>] [-DCOUNT_ONLY=1] -P cmake/LayoutOrder.cmake
# Each file that includes a folder above its own is named on a line with the include and the rule, and
# the script fails; COUNT_ONLY names them and counts them without failing.
set(LAYOUT_ORDER
  main.cpp
  shell
  platform
  handlers
  exchange rulepackage onetable datapackage query summary compute checks
  reportstate reportdata forms mgtlevel indicators periods users
  env
  db
  json
  placement
  util)

# Within a folder, the files of a stack of layers, from the top; a file of the stack (X.h and X.cpp)
# includes only files of the stack after it (and itself). A file of the folder outside the stack is not
# ordered against it. The README's layout section states the same stacks.
set(LAYOUT_FILE_ORDER_placement FilePlacement PlacementRecovery PlacedFiles PlacementJournal)
set(LAYOUT_FILE_ORDER_util InfoZip Files FileIo SideFiles PlacementState PathNames)

if(NOT DEFINED SOURCE)
  message(FATAL_ERROR "LayoutOrder.cmake: SOURCE (the folder holding the subsystem folders) is not set")
endif()

get_filename_component(SOURCE ${SOURCE} ABSOLUTE)
file(GLOB_RECURSE layout_files RELATIVE ${SOURCE} ${SOURCE}/*.cpp ${SOURCE}/*.h)
list(SORT layout_files)
set(layout_faults 0)
foreach(file IN LISTS layout_files)
  string(REGEX MATCH "^[^/]+" own ${file})
  list(FIND LAYOUT_ORDER ${own} own_rank)
  if(own_rank EQUAL -1)
    message(NOTICE "layout: ${file}: the folder ${own}/ has no place in the stated order (cmake/LayoutOrder.cmake, README's layout section)")
    math(EXPR layout_faults "${layout_faults} + 1")
    continue()
  endif()
  file(STRINGS ${SOURCE}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" target "${line}")
    if(NOT target MATCHES "/")
      continue()  # beside the file itself
    endif()
    string(REGEX MATCH "^[^/]+" folder ${target})
    if(folder STREQUAL own)
      # Within the folder: a file of its stack of layers includes none above it.
      get_filename_component(own_unit ${file} NAME_WE)
      get_filename_component(target_unit ${target} NAME_WE)
      list(FIND LAYOUT_FILE_ORDER_${own} ${own_unit} own_layer)
      list(FIND LAYOUT_FILE_ORDER_${own} ${target_unit} layer)
      if(NOT own_layer EQUAL -1 AND NOT layer EQUAL -1 AND layer LESS own_layer)
        math(EXPR layout_faults "${layout_faults} + 1")
        set(text "layout: ${file} includes \"${target}\": ${target_unit} stands above ${own_unit} in the layers of ${own}/, and a layer includes only layers below it (cmake/LayoutOrder.cmake, README's layout section)")
        message(NOTICE "${text}")
      endif()
      continue()
    endif()
    list(FIND LAYOUT_ORDER ${folder} rank)
    if(rank EQUAL -1)
      continue()  # not a folder of src/ (a library's own path)
    endif()
    if(rank LESS own_rank)
      math(EXPR layout_faults "${layout_faults} + 1")
      set(text "layout: ${file} includes \"${target}\": ${folder}/ stands above ${own}/ in the stated order, and a folder includes only folders below it (cmake/LayoutOrder.cmake, README's layout section)")
      message(NOTICE "${text}")
    endif()
  endforeach()
endforeach()

if(COUNT_ONLY)
  message(NOTICE "layout: ${layout_faults} includes point up the stated order")
elseif(NOT layout_faults EQUAL 0)
  message(FATAL_ERROR "layout: ${layout_faults} includes point up the stated order (each named above)")
elseif(DEFINED STAMP)
  file(TOUCH ${STAMP})
endif()
