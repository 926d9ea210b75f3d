# Lays out the program folder's pages: data/WEBAPP as it is, and the stand-in page at every path that
# StandInPages.txt lists.
#   cmake -DSOURCE=<data/WEBAPP> -DPAGE_LIST=<StandInPages.txt> -DOUTPUT=<app/WEBAPP> -P InstallPages.cmake

file(COPY "${SOURCE}/" DESTINATION "${OUTPUT}")
file(STRINGS "${PAGE_LIST}" pages REGEX "^[^#]")
foreach(page IN LISTS pages)
  configure_file("${SOURCE}/velmo/common/generic.htm" "${OUTPUT}/velmo/${page}" COPYONLY)
endforeach()
