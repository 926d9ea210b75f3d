#include "env/QueryExport.h"

#include "env/SysEnv.h"
#include "util/FileIo.h"
#include "util/SideFiles.h"
#include "util/Text.h"
#include "util/TextRecords.h"

namespace {

// The rows of the query as the lines of a delimited text, each ended by CR LF, each value (NULL as the
// empty text) as QuoteDelimitedField writes it. False when the query fails.
bool ReadQueryDelimited(const std::string& sql, char separator, std::string& text) {
    RowList rows;
    if (!GetSysEnv().tryGetRows(sql, rows))
        return false;
    text.clear();
    for (const StringList& row : rows) {
        for (size_t c = 0; c < row.size(); ++c) {
            if (c > 0)
                text += separator;
            text += QuoteDelimitedField(row[c], separator, false);
        }
        text += "\r\n";
    }
    return true;
}

// The text written beside the target and put in place with the command's commit.
bool PlaceTextAtCommit(const std::string& target, const std::string& text) {
    std::string written;
    if (!WriteFileBeside(target, text, written))
        return false;
    if (!GetSysEnv().PlaceFileAtCommit(written, target)) {
        RemoveSideFile(written);
        return false;
    }
    return true;
}

}  // namespace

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

int ExportQueryToTxtFile(const std::string& sql, const std::string& target, char separator) {
    // Read whole in UTF-8 first: the file is in the code page only when every value fits it.
    std::string text;
    if (!ReadQueryDelimited(sql, separator, text))
        return -1;
    const std::string narrow = ConvertWideToNarrow(text);
    return PlaceTextAtCommit(target, ConvertNarrowToWide(narrow) == text ? narrow : "\xEF\xBB\xBF" + text)
               ? 0
               : -1;
}

bool ExportQuotedQueryForCommit(const std::string& sql, const std::string& target, char separator) {
    std::string text;
    return ReadQueryDelimited(sql, separator, text) && PlaceTextAtCommit(target, text);
}
