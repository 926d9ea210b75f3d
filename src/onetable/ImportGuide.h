#pragma once
// The guide that tells the import script what to read and where to write (global "jsonGuide").

#include <string>

// The guide of one import run from the command's parameter ("task_id", "setting" with its target and
// relation), the work folder (ending with "/"), the check and list file names and the input file. Built
// as JSON, so quotes in names stay valid. Writes the indicator dictionary into the work folder when the
// setting names an indicator set. The empty text when a key is missing, a relation member holds fewer
// than six rows or the form has no report type.
std::string BuildImportGuide(const std::string& parameter, const std::string& workFolder,
                             const std::string& checkFile, const std::string& listFile,
                             const std::string& inputFile);
