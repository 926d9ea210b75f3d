#pragma once
// Which files a page may name to a command. A page uploads the file a command is to read into the
// program's uploads (temp/upload/) and gets what a command writes for it from the download area
// (temp/download/); a path the host's own file dialog answered (the window's) may be named too. Any
// other path, the DB/ folder's included, is refused before the command reads or writes it, so that a
// page never reaches a file the user did not choose.

#include <string>

#include "util/HostUi.h"

// The refusal, in words, when a page may not name `path` for a command; the empty text when it may
// (an empty path too: the command answers for a missing one). A path is taken after its symbolic
// links are followed, so a link in the uploads that leads out is refused; any ".." part is refused.
std::string RefuseOutsideFile(const std::string& path);

// The same for a command that also takes what the program itself produced for its user: besides the
// above, any file below temp/, Export/ (the exports, a conversion's result) and RuleTransfer/Tmp/ZipRule/
// (the speciality's own rule package) may be named. The databases in DB/ never may.
std::string RefuseUnproducedFile(const std::string& path);

// The host's file dialog; a path it answers may then be named by the page to later commands.
bool AskFileDialog(const FileDialogRequest& request, std::string& path);
