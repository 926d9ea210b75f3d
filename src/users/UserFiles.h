#pragma once
// Names of the files and folders the user commands make from session values.

#include <string>

// A text as one part of a file or folder name: characters that would leave the folder or end the
// name ("/", "\", control characters) become "_", and "." and ".." become "_".
std::string ToFileNamePart(std::string text);
