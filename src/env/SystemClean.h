#pragma once
// Clearing out what the program's work leaves behind: registered temporary files, the work folders
// and the import work tables; then the main database is compacted.

#include <string>

// Empties the work folders "temp", "Import" and "Export/RuleImpTemp" under the program folder, in
// this order; the folders themselves stay, and a missing one is passed over. The uploads waiting for
// their command and the downloads offered to the user (temp/upload/, temp/download/) stay too.
void DeleteWorkFolders();

// At start, alone in the program folder and once the file placements a killed run left are settled
// (and with them the side files the lists of ended processes name): removes the work files a killed run
// left, and only those: names the program itself gives (a script's work file, an unpacked package, an
// export's staging folder, a library's temporary file), and only in the program's own work folders,
// where no file the user names is placed. Answers how many files and folders it removed.
int RemoveLeftWorkFiles();

// The command "systemClean_cleanGarbage": deletes the registered temporary files (and empties their
// list), empties the work folders, drops the import work tables and vacuums the main database. Runs
// outside any transaction, since a vacuum cannot run inside one. Always answers
// {"state":"1","value":"成功"}: what cannot be deleted stays, silently.
std::string SystemCleanCleanGarbage();
