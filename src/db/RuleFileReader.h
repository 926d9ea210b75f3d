#pragma once
// Reading a whole text file of a rule package or of the installation data.

#include <string>

// Reads the whole file, taken as text in the system code page up to its first zero byte, into `content`
// and answers {"state":"1"}. {"state":"0","value":"文件不存在"} when nothing exists at the path;
// {"state":"0","value":"读取文件<path>失败"} when it cannot be read (a folder, no permission).
// On failure `content` is left as it was.
std::string ReadFileToString(const std::string& path, std::string& content);
