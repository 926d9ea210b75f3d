#pragma once
// Which files a page may name to a command. A page uploads the file a command is to read into the
// program's uploads (temp/upload/) and gets what a command writes for it from the download area
// (temp/download/); a path the host's own file dialog answered (the window's) may be named too. Any
// other path, the DB/ folder's included, is refused before the command reads or writes it, so that a
// page never reaches a file the user did not choose. A refusal names the path and says why, in words.

#include <string>

#include "util/HostUi.h"

// The refusal, in words, when a page may not name `path` for a command; the empty text when it may
// (an empty path too: the command answers for a missing one). A path is taken after its symbolic
// links are followed, so a link in the uploads that leads out is refused; any ".." part is refused.
std::string RefuseOutsideFile(const std::string& path);

// The same for a command that also takes what the program itself produced for its user: besides the
// above, any file below temp/, Export/ (the exports, a conversion's result), WEBAPP/temp/ (the
// designer's files) and RuleTransfer/Tmp/ZipRule/ (the speciality's own rule package) may be named.
// The databases in DB/ never may.
std::string RefuseUnproducedFile(const std::string& path);

// The same for a command that deletes the file it names: only what the program produced (below the
// folders above), never a file the user chose in a dialog.
std::string RefuseUndeletableFile(const std::string& path);

// A file the program produced, as a page or a task list names it: an absolute path as it stands; a
// relative one below the program folder (names found without regard to case); a bare name in Export/,
// where the export tasks leave their files. Never the process's working folder.
std::string FindProducedFile(const std::string& named);

// The host's file dialog; a path it answers may then be named by the page to later commands.
bool AskFileDialog(const FileDialogRequest& request, std::string& path);
