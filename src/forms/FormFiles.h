#pragma once
// The files form design writes below the program's web folder: the published page files of a form and
// the design exchange files of the designer. Every name is placed in its folder only when it is a plain
// file name, so no code or name from a page or a stored form can put a file anywhere else.

#include <string>

// The folder of the published page files and the folder of the design exchange files, below the
// program folder (found without regard to case).
inline constexpr const char* kFormContentFolder = "webapp/velmo/collectionProcess/dataEdit/content";
inline constexpr const char* kTableFormFolder = "webapp/temp/tableform";

// The header written before a form's page text, in its page file and in its design page.
inline constexpr const char* kFormPageHeader =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"><META http-equiv=Content-Type "
    "content=\"text/html; charset=UTF-8\">";

// Whether the text can be used as one file name: not empty, no separator ('/' or '\'), no zero byte,
// neither "." nor "..".
bool IsPlainFileName(const std::string& name);

// The full path of the file `fileName` in `folder` (a path below the program folder). False when the
// folder does not exist or the name is not a plain file name.
bool GetWebFilePath(const std::string& folder, const std::string& fileName, std::string& path);

// The same path as the pages get it: every '\' turned into '/'.
std::string ToPagePath(const std::string& path);

// "<prefix><code>_<yyyymmdd><extension>" for today's local date, the name of a dated design file.
std::string DatedFileName(const std::string& prefix, const std::string& code, const std::string& extension);
