#pragma once
// Finding files below a folder the way the Windows file system does: names compared without regard to
// case, '\' and '/' both separating names. The pages and the installation spell the same folder
// differently ("WEBAPP" and "webapp"), so every path under the program folder goes through here.

#include <string>

// Finds what the relative path names below the root folder. Each name matches exactly when such an
// entry exists, otherwise the first entry (in byte order) equal to it without regard to case; only the
// letters A to Z are folded. Empty names and "." are skipped. Answers false, with `found` untouched,
// when a name matches nothing, when a name is "..", and when the entry found lies outside the root
// once symbolic links are followed. The root itself (an empty path) is found.
bool FindPathBelow(const std::string& root, const std::string& relativePath, std::string& found);
