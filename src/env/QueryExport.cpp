#include "env/QueryExport.h"

#include "env/SysEnv.h"
#include "util/FileIo.h"
#include "util/SideFiles.h"
#include "util/Text.h"

bool ExportQueryForCommit(const std::string& sql, const std::string& target, const std::string& separator,
                          bool raw, bool binary) {
    CGSysEnv& env = GetSysEnv();
    // Written beside the target (overwriting, no header line): no copy is left anywhere.
    const std::string writing = MakeSideFileName(target, "writing");
    if (env.exportQueryToFile(sql, writing, separator, raw, binary, false, false) != 0 ||
        !env.PlaceFileAtCommit(writing, target)) {
        RemoveSideFile(writing);
        return false;
    }
    return true;
}

int ExportQueryToTxtFile(const std::string& sql, const std::string& target, const std::string& separator) {
    // Read whole in UTF-8 first: the file is in the code page only when every value fits it.
    CGSysEnv& env = GetSysEnv();
    // A side name the next opening knows to remove, should the process end before it goes.
    const std::string reading = MakeSideFileName(target, "writing");
    std::string text;
    const bool read = env.exportQueryToFile(sql, reading, separator, true, false, false, false) == 0 &&
                      ReadWholeFile(reading, text) == FileReadFailure::kNone;
    RemoveSideFile(reading);
    if (!read)
        return -1;
    const std::string narrow = ConvertWideToNarrow(text);
    std::string written;
    if (!WriteFileBeside(target, ConvertNarrowToWide(narrow) == text ? narrow : "\xEF\xBB\xBF" + text, written))
        return -1;
    if (!env.PlaceFileAtCommit(written, target)) {
        RemoveSideFile(written);
        return -1;
    }
    return 0;
}
