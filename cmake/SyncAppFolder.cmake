# Copies the installation data of one folder into the program folder. Files that differ are replaced,
# except the main database, which is replaced only when the shipped one is newer than the copy in use.
#   cmake -DFROM=<installation data> -DTO=<program folder> -P SyncAppFolder.cmake

file(GLOB_RECURSE files RELATIVE "${FROM}" "${FROM}/*")
foreach(relative IN LISTS files)
  set(source "${FROM}/${relative}")
  set(target "${TO}/${relative}")
  get_filename_component(target_dir "${target}" DIRECTORY)
  file(MAKE_DIRECTORY "${target_dir}")
  if(relative STREQUAL "DB/tabron.db")
    if("${source}" IS_NEWER_THAN "${target}")
      file(COPY_FILE "${source}" "${target}")
      file(TOUCH_NOCREATE "${target}")
    endif()
  else()
    file(COPY_FILE "${source}" "${target}" ONLY_IF_DIFFERENT)
  endif()
endforeach()
