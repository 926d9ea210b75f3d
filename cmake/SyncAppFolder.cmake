# Copies the installation data of one folder into the program folder. Files that differ are replaced,
# except the main database, which is replaced only when the shipped one is newer than the copy in use.
# The program folder's databases and work folders are its user's alone from the start, as every start of
# the program keeps them: DB/ and the folders where the program leaves what it makes of the user's data
# 0700, the files in DB/ 0600. The main database is copied under a name of its own first and renamed
# over the one in use, so that a program that opened the old file keeps that one.
#   cmake -DFROM=<installation data> -DTO=<program folder> -P SyncAppFolder.cmake

set(private_folders DB temp Export WEBAPP/temp WEBAPP/lua WEBAPP/velmo/collectionProcess/dataEdit/content search
    summary COMPUTE check transfer RuleTransfer tempDir)
set(private_folder_mode DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(MAKE_DIRECTORY "${TO}/DB")
file(CHMOD "${TO}/DB" ${private_folder_mode})

file(GLOB_RECURSE files RELATIVE "${FROM}" "${FROM}/*")
foreach(relative IN LISTS files)
  set(source "${FROM}/${relative}")
  set(target "${TO}/${relative}")
  get_filename_component(target_dir "${target}" DIRECTORY)
  file(MAKE_DIRECTORY "${target_dir}")
  if(relative STREQUAL "DB/tabron.db")
    if("${source}" IS_NEWER_THAN "${target}")
      file(COPY_FILE "${source}" "${target}.installing")
      file(CHMOD "${target}.installing" FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
      file(RENAME "${target}.installing" "${target}")
      file(TOUCH_NOCREATE "${target}")
    endif()
  else()
    file(COPY_FILE "${source}" "${target}" ONLY_IF_DIFFERENT)
  endif()
endforeach()

foreach(folder IN LISTS private_folders)
  if(IS_DIRECTORY "${TO}/${folder}")
    file(CHMOD "${TO}/${folder}" ${private_folder_mode})
  endif()
endforeach()
file(GLOB database_files LIST_DIRECTORIES false "${TO}/DB/*")
foreach(database IN LISTS database_files)
  if(NOT IS_SYMLINK "${database}")
    file(CHMOD "${database}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
  endif()
endforeach()
