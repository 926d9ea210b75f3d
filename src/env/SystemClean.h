#pragma once
// Clearing out what the program's work leaves behind: registered temporary files, the work folders
// and the import work tables; then the main database is compacted.

#include <string>

// Empties the work folders "temp", "Import" and "Export/RuleImpTemp" under the program folder, in
// this order; the folders themselves stay, and a missing one is passed over.
void DeleteWorkFolders();

// At start, alone in the program folder and once the file placements a killed run left are settled:
// removes the side and work files a killed run left, and only those: names the program itself gives
// (a file being written, an old file kept aside, a script's work file, an unpacked package), and only
// in the program's own folders. Answers how many files and folders it removed.
int RemoveLeftWorkFiles();

// The command "systemClean_cleanGarbage": deletes the registered temporary files (and empties their
// list), empties the work folders, drops the import work tables and vacuums the main database. Runs
// outside any transaction, since a vacuum cannot run inside one. Always answers
// {"state":"1","value":"成功"}: what cannot be deleted stays, silently.
std::string SystemCleanCleanGarbage();
