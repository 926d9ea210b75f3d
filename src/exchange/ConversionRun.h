#pragma once
// The conversion run: the conversion script rewrites the unzipped data package by the stored items from
// rule package A onto rule package B into the result folder, which is zipped into the named file.

#include <string>

// Runs the conversion into "file_name"; "state" "1" with the script's problems or " 转换成功 ", or
// "state" "0" with why it failed.
std::string RuleTransferExeTransfer(const std::string& parameter);
