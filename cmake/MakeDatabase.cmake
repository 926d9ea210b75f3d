# Builds a database file from the SQL files of a folder, applied in name order with the sqlite3 shell,
# run in that folder (a file may read installation data by a relative path).
# The file is made under a temporary name and renamed at the end, so a failure leaves no half database.
# Its folder is its user's alone (0700) before the file is made, and the file too (0600).
#   cmake -DSQLITE3_SHELL=<sqlite3> -DSQL_DIR=<folder of *.sql> -DOUTPUT=<database file> -P MakeDatabase.cmake

file(GLOB sql_files "${SQL_DIR}/*.sql")
list(SORT sql_files)
if(NOT sql_files)
  message(FATAL_ERROR "no SQL files in ${SQL_DIR}")
endif()

get_filename_component(output_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${output_dir}")
file(CHMOD "${output_dir}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
get_filename_component(OUTPUT "${OUTPUT}" ABSOLUTE)
set(building "${OUTPUT}.building")
file(REMOVE "${building}")

foreach(sql_file IN LISTS sql_files)
  execute_process(
    COMMAND "${SQLITE3_SHELL}" -batch -bail "${building}"
    INPUT_FILE "${sql_file}"
    WORKING_DIRECTORY "${SQL_DIR}"
    RESULT_VARIABLE result
    ERROR_VARIABLE error_text)
  if(NOT result EQUAL 0 OR NOT error_text STREQUAL "")
    file(REMOVE "${building}")
    message(FATAL_ERROR "${sql_file}: ${error_text}")
  endif()
endforeach()

file(CHMOD "${building}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
file(RENAME "${building}" "${OUTPUT}")
