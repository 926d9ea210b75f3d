// Delimited text import and export: the holder's importers and export, the indicator import and the
// reader into JSON rows.

#include "db/DelimitedText.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "db/TextFile.h"
#include "util/FileIo.h"
#include "util/Files.h"
#include "util/JsonText.h"

namespace {

enum class ImportEnd { Done, CannotOpen, WrongCount, InsertFailed };

// What one import reads from its file and binds to its insert.
struct ImportSpec {
    std::string path;
    std::string separator;        // in the file's encoding
    int expectedFields = 0;       // fields each line must hold
    int reportedColumns = 0;      // the count the field-count message names
    bool keepEmptyLines = false;  // an empty line is a record of one empty field
    std::string prefix;           // lines not beginning with it are skipped; empty: none
    bool utf8 = false;            // the fields are UTF-8, else the system code page
    bool oneRowEach = false;      // an insert that changes no row fails the import
    // The values bound for a line from its fields and its number; the fields alone when not set.
    std::function<StringList(StringList fields, int lineNumber)> values;
};

// No text file holds a zero byte: one that does (a file of zeros is what a cut download leaves) is
// refused whole, as a malformed line refuses it, so that no line is cut short, skipped or stored with one.
bool RefusesZeroByte(std::string_view bytes, const std::string& path) {
    if (!HoldsZeroByte(bytes))
        return false;
    std::fprintf(stderr, "%s: a zero byte in a text file\n", path.c_str());
    return true;
}

// Whether the importers and the reader pass over a line: one whose first byte ends it. With
// keepEmptyLines an empty line (a bare line feed) is kept.
bool IsSkippedLine(std::string_view line, bool keepEmptyLines) {
    if (line.empty())
        return !keepEmptyLines;
    return line[0] == '\r' || line[0] == '\n';
}

// The fields of a line as SplitDelimitedLine cuts them, as views into the line.
void SplitDelimitedFields(std::string_view line, std::string_view separator,
                          std::vector<std::string_view>& fields) {
    fields.clear();
    std::string_view text = line.substr(0, line.find_first_of("\r\n"));
    while (!separator.empty()) {
        const size_t end = text.find(separator);
        if (end == std::string_view::npos)
            break;
        fields.push_back(text.substr(0, end));
        text.remove_prefix(end + separator.size());
    }
    fields.push_back(text);
}

// Reads the lines into the prepared insert until the end of the file, a line with another field count
// or an insert that fails. Most fields are ASCII, which reads the same in every encoding: those are
// bound where they lie in the line, with no copy.
ImportEnd InsertLines(std::string_view text, const ImportSpec& spec, CppSQLite3Statement& insert) {
    int lineNumber = 0;
    std::string_view line;
    std::vector<std::string_view> fields;
    StringList converted(spec.expectedFields);  // the fields that needed converting, by position
    while (TakeLine(text, line)) {
        if (IsSkippedLine(line, spec.keepEmptyLines) || !line.starts_with(spec.prefix))
            continue;
        ++lineNumber;
        SplitDelimitedFields(line, spec.separator, fields);
        if (static_cast<int>(fields.size()) != spec.expectedFields) {
            std::fprintf(stderr, "%s line %d: expected %d columns of data but found %d\n", spec.path.c_str(),
                         lineNumber, spec.reportedColumns, static_cast<int>(fields.size()));
            return ImportEnd::WrongCount;
        }
        for (size_t i = 0; i < fields.size(); ++i) {
            if (IsAsciiText(fields[i]))
                continue;
            const std::string field(fields[i]);
            converted[i] = spec.utf8 ? Utf8ToWide(field) : ConvertNarrowToWide(field);
            fields[i] = converted[i];
        }
        try {
            if (spec.values) {
                const StringList values = spec.values(StringList(fields.begin(), fields.end()), lineNumber);
                for (size_t i = 0; i < values.size(); ++i)
                    insert.BindText(static_cast<int>(i) + 1, values[i]);
            } else {
                for (size_t i = 0; i < fields.size(); ++i)
                    insert.BindTextInPlace(static_cast<int>(i) + 1, fields[i]);
            }
            if (insert.Execute() != 1 && spec.oneRowEach)
                return ImportEnd::InsertFailed;
        } catch (const CppSQLite3Exception& error) {
            std::fprintf(stderr, "Error: %s\n", error.GetErrorMessage().c_str());
            return ImportEnd::InsertFailed;
        }
    }
    return ImportEnd::Done;
}

// Reads the whole file once: its bytes are what the encoding is guessed from and what is imported, and
// a read that fails or ends early is no file at all.
bool ReadImportFile(const std::string& path, std::string& bytes) {
    CFileReader file;
    if (!file.Open(path) || !file.ReadRest(bytes)) {
        std::fprintf(stderr, "cannot read file: %s\n", file.Error().c_str());
        return false;
    }
    return true;
}

// Prepares the insert and loads the file's text inside a savepoint: every line or none. Raises
// CppSQLite3Exception when the insert cannot be prepared or the savepoint cannot be set or ended; the
// savepoint is never left open.
ImportEnd RunImport(CppSQLite3DB& db, const std::string& insertSql, const ImportSpec& spec,
                    std::string_view text) {
    CppSQLite3Statement insert = db.PrepareStatement(insertSql);
    const char* const undo = "ROLLBACK TO delimited_import; RELEASE delimited_import;";
    db.ExecuteSql("SAVEPOINT delimited_import;");
    ImportEnd end = ImportEnd::Done;
    try {
        end = InsertLines(text, spec, insert);
        if (end == ImportEnd::Done) {
            db.ExecuteSql("RELEASE delimited_import;");  // the commit, when no transaction holds it
            return end;
        }
    } catch (...) {
        db.ExecuteSql(undo);
        throw;
    }
    db.ExecuteSql(undo);
    return end;
}

// The number of columns of a table; raises when there is no such table.
int CountTableColumns(CppSQLite3DB& db, const std::string& table) {
    return db.OpenQuery("SELECT * FROM " + QuoteSqlName(table) + " LIMIT 0").GetFieldCount();
}

std::string InsertAllColumnsSql(const std::string& table, int columns) {
    std::string sql = "INSERT INTO " + QuoteSqlName(table) + " VALUES(?";
    for (int i = 1; i < columns; ++i)
        sql += ",?";
    return sql + ")";
}

// Runs an import; an engine failure (no such table, an insert that cannot be prepared) is reported
// on standard error, sets `failed` and is answered as `engineFailure`.
template <typename Import>
int GuardImport(int engineFailure, bool& failed, Import import) {
    try {
        return import();
    } catch (const CppSQLite3Exception& error) {
        std::fprintf(stderr, "Error: %s\n", error.GetErrorMessage().c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Error: %s\n", error.what());
    }
    failed = true;
    return engineFailure;
}

// The road of the importers that answer 0 or 1: the file read as UTF-8 when `utf8` says so or, without
// it, when its bytes are, else in the system code page, with the separator and the prefix in the same
// encoding. `prepare` completes the import's settings and gives the insert; it may raise when the table is
// missing. `failed` is set when a statement failed, not when the file was refused.
int RunEncodedImport(CppSQLite3DB& db, const std::string& path, const std::string& separator,
                     const std::string& prefix, const std::function<std::string(ImportSpec&)>& prepare,
                     bool& failed, std::optional<bool> utf8 = std::nullopt) {
    if (separator.empty()) {
        std::fputs("non-null separator required for import\n", stderr);
        return 1;
    }
    return GuardImport(1, failed, [&] {
        ImportSpec spec;
        spec.path = path;
        std::string bytes;
        if (!ReadImportFile(path, bytes))
            return kImportFileUnread;
        if (RefusesZeroByte(bytes, path))
            return 1;
        spec.utf8 = utf8 ? *utf8
                         : IsUtf8Bytes(reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
        // A byte-order mark (a spreadsheet's "CSV UTF-8", Notepad) only says the file is UTF-8.
        if (spec.utf8 && bytes.starts_with("\xEF\xBB\xBF"))
            bytes.erase(0, 3);
        spec.separator = spec.utf8 ? separator : ConvertWideToNarrow(separator);
        spec.prefix = spec.utf8 ? prefix : ConvertWideToNarrow(prefix);
        const std::string insertSql = prepare(spec);
        const ImportEnd end = RunImport(db, insertSql, spec, bytes);
        failed = failed || end == ImportEnd::InsertFailed;
        return end == ImportEnd::Done ? 0 : 1;
    });
}

// Each line into every column of the table, in order.
int ImportIntoAllColumns(CppSQLite3DB& db, const std::string& path, const std::string& table,
                         const std::string& separator, std::optional<bool> utf8, bool& failed) {
    return RunEncodedImport(
        db, path, separator, "",
        [&](ImportSpec& spec) {
            spec.expectedFields = spec.reportedColumns = CountTableColumns(db, table);
            return InsertAllColumnsSql(table, spec.expectedFields);
        },
        failed, utf8);
}

}  // namespace

StringList SplitDelimitedLine(const std::string& line, const std::string& separator) {
    std::vector<std::string_view> fields;
    SplitDelimitedFields(line, separator, fields);
    return StringList(fields.begin(), fields.end());
}

int CDatabaseHolder::importTextFile(const std::string& path, const std::string& table,
                                    const std::string& separator, int lineNumberMode) {
    const int kBadInput = 927;
    const int kInsertFailed = 926;
    if (separator.empty())
        return kBadInput;
    bool failed = false;
    const int rc = GuardImport(kBadInput, failed, [&] {
        const int columns = CountTableColumns(connection, table);
        ImportSpec spec;
        spec.path = path;
        spec.separator = ConvertWideToNarrow(separator);
        spec.expectedFields = columns - lineNumberMode;
        spec.reportedColumns = columns;
        spec.keepEmptyLines = true;
        spec.oneRowEach = true;
        if (lineNumberMode == 1)
            spec.values = [](StringList fields, int lineNumber) {
                fields.insert(fields.begin(), std::to_string(lineNumber));
                return fields;
            };
        std::string bytes;
        if (!ReadImportFile(path, bytes) || RefusesZeroByte(bytes, path))
            return kBadInput;
        switch (RunImport(connection, InsertAllColumnsSql(table, columns), spec, bytes)) {
            case ImportEnd::Done:
                return 0;
            case ImportEnd::InsertFailed:
                failed = true;
                return kInsertFailed;
            default:
                return kBadInput;
        }
    });
    failures += failed;
    return rc;
}

int CDatabaseHolder::importDelimitedFile(const std::string& path, const std::string& table,
                                         const std::string& separator) {
    bool failed = false;
    const int rc = ImportIntoAllColumns(connection, path, table, separator, std::nullopt, failed);
    failures += failed;
    return rc;
}

int CDatabaseHolder::importDelimitedFileInCodePage(const std::string& path, const std::string& table,
                                                   const std::string& separator) {
    bool failed = false;
    const int rc = ImportIntoAllColumns(connection, path, table, separator, false, failed);
    failures += failed;
    return rc;
}

int CDatabaseHolder::exportQueryToFile(const std::string& sql, const std::string& path,
                                       const std::string& separator, bool raw, bool binary, bool append,
                                       bool header) {
    int rc = 0;
    try {
        rc = connection.ExportQueryToFile(path, ConvertWideToNarrow(separator), sql, raw, binary, append,
                                          header);
    } catch (const CppSQLite3Exception& error) {
        lastFailure = error.GetErrorMessage();
        rc = error.GetErrorCode();
    }
    failures += rc != 0;
    return rc;
}

int ImportIndicatorFile(const std::string& path, const std::string& setCode, const std::string& separator,
                        const std::string& codePrefix) {
    bool failed = false;
    return RunEncodedImport(
        GetMainDatabase().connection, path, separator, codePrefix,
        [&](ImportSpec& spec) {
            spec.expectedFields = spec.reportedColumns = 3;
            // SEQ_NUM and INDICATOR_ID both number the lines read.
            spec.values = [](StringList fields, int lineNumber) {
                fields.push_back(std::to_string(lineNumber));
                fields.push_back(std::to_string(lineNumber));
                return fields;
            };
            return "INSERT INTO "
                   "IN_INDICATOR(ISET_CODE,LAYER,CODE,INDICATOR_NAME,INDICATOR_GUID,SEQ_NUM,INDICATOR_ID) "
                   "VALUES(" +
                   QuoteSqlText(setCode) + ",1,?,?,?,?,?)";
        },
        failed);
}

std::string ReadDelimitedFile(const std::string& path, const std::string& separator, int columns,
                              const std::string& prefix, const std::vector<int>& unquotedColumns,
                              bool blockOnly, std::string& message, FileReadFailure* readFailure) {
    if (readFailure)
        *readFailure = FileReadFailure::kNone;
    if (separator.empty()) {
        message = "指定文件分隔符不能为空";
        return std::string();
    }
    std::string bytes;
    FileReadFailure read = ReadWholeFile(path, bytes);
    // A file holding a zero byte is no text: it cannot be loaded, as one that cannot be read.
    if (read == FileReadFailure::kNone && RefusesZeroByte(bytes, path))
        read = FileReadFailure::kUnreadable;
    if (readFailure)
        *readFailure = read;
    if (read != FileReadFailure::kNone) {
        message = "打开文件" + path + "失败，请确认该文件是否存在";
        return std::string();
    }
    std::string_view text = bytes;
    const std::string narrowSeparator = ConvertWideToNarrow(separator);
    const std::string narrowPrefix = blockOnly ? ConvertWideToNarrow(prefix) : std::string();
    std::string rows;
    bool inBlock = false;
    int lineNumber = 0;
    std::string_view taken;
    while (TakeLine(text, taken)) {
        const std::string line(taken);
        ++lineNumber;  // every line of the file counts, so the message names the line a reader sees
        if (IsSkippedLine(line, false))
            continue;
        if (!line.starts_with(narrowPrefix)) {
            if (inBlock)
                break;  // the block of prefixed lines is over
            continue;
        }
        inBlock = true;
        StringList fields = SplitDelimitedLine(line, narrowSeparator);
        if (static_cast<int>(fields.size()) != columns) {
            message = "文件" + path + "的行" + std::to_string(lineNumber) + "：应该为" +
                      std::to_string(columns) + "列，但实际为" + std::to_string(fields.size()) + "列";
            break;
        }
        std::string row = "[";
        for (int i = 0; i < columns; ++i) {
            const std::string field = ConvertNarrowToWide(fields[i]);
            const bool bare =
                std::find(unquotedColumns.begin(), unquotedColumns.end(), i) != unquotedColumns.end();
            row += (i ? "," : "") + (bare ? EmbedJsonText(field) : QuoteJsonText(field));
        }
        rows += (rows.empty() ? "" : ",") + row + "]";
    }
    return rows;
}
