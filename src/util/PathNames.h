#pragma once
// Paths as text: nothing here looks at a file. The lowest of the file layer, so that every file call
// above (util/FileIo.h, util/Files.h) names folders and files the same way.

#include <string>

// The path without its trailing '/' separators (the root stays "/").
std::string TrimTrailingSlashes(std::string path);
// The folder a path lies in, without a trailing separator: "." when the path names none, "/" for the
// root's entries.
std::string GetParentFolder(const std::string& path);
// The part after the last '/' (the whole path when there is none).
std::string GetPathFileName(const std::string& path);
// The part up to and including the last '/' (the empty text when there is none).
std::string GetPathFolder(const std::string& path);

// The modes the program makes its files and folders with: its user's alone, as the program folder
// holds the users' password digests and their data.
inline constexpr unsigned int kPrivateFileMode = 0600;
inline constexpr unsigned int kPrivateFolderMode = 0700;
