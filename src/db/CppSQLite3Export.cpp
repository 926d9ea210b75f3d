// The rows of a SELECT written to a delimited text file.

#include <sqlite3.h>

#include <charconv>
#include <memory>
#include <vector>

#include "db/CppSQLite3.h"
#include "util/FileIo.h"
#include "util/Text.h"

namespace {

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// The output file. A new file is written beside the target and takes its name only when complete, so a
// failure leaves the old one; appending cuts a failed export back to the size the file had.
class CExportFile {
  public:
    CExportFile(const std::string& path, bool binary, bool append) : textMode(!binary) {
        opened = writer.Open(path, append ? FileWriteMode::kAppend : FileWriteMode::kReplace);
    }

    bool IsOpen() const { return opened; }

    // Text mode turns each line feed into CR LF. False once a write has failed.
    [[nodiscard]] bool Write(const std::string& text) {
        if (!textMode)
            return writer.Write(text);
        converted.clear();
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            converted.append(text, start, end - start);
            converted += "\r\n";
        }
        converted.append(text, start, std::string::npos);
        return writer.Write(converted);
    }

    // Writes the rest, syncs and puts the file in place; false, the target as before, when any write failed.
    bool Finish() { return writer.Close(); }

    // Leaves the target as it was before the export.
    void Restore() { writer.Discard(); }

  private:
    CFileWriter writer;
    std::string converted;  // one text in text mode, its storage kept from row to row
    bool textMode;
    bool opened = false;
};

// One row: each value followed by the separator, the last by a line feed.
std::string JoinRow(const StringList& values, const std::string& separator) {
    std::string line;
    for (size_t i = 0; i < values.size(); ++i)
        line += values[i] + (i + 1 < values.size() ? separator : "\n");
    return line;
}

}  // namespace

int CppSQLite3DB::ExportQueryToFile(const std::string& path, const std::string& separator,
                                    const std::string& sql, bool raw, bool binary, bool append, bool header) {
    CheckOpen();
    // A zero byte would end the statements early (see CheckNoZeroByte).
    if (sql.find('\0') != std::string::npos)
        return SQLITE_ERROR;
    try {
        StartStatement();
    } catch (const CppSQLite3Exception& failure) {
        return failure.GetErrorCode();
    }
    // Every statement is compiled before the file is touched, so a refused query leaves it as it was.
    std::vector<StatementPtr> statements;
    for (const char* tail = sql.c_str(); *tail;) {
        sqlite3_stmt* statement = nullptr;
        int rc = sqlite3_prepare_v2(connection, tail, -1, &statement, &tail);
        if (rc != SQLITE_OK)
            return NoteEngineCode(rc);
        if (statement)
            statements.emplace_back(statement);
    }

    CExportFile file(path, binary, append);
    if (!file.IsOpen())
        return SQLITE_CANTOPEN;
    int rows = 0;
    for (const StatementPtr& statement : statements) {
        const int columns = sqlite3_column_count(statement.get());
        int rc;
        std::string line;  // one row, as JoinRow would make it
        bool first = true;
        while ((rc = first ? sqlite3_step(statement.get()) : StepLaterRow(statement.get())) == SQLITE_ROW) {
            first = false;
            if (rows++ == 0 && header) {
                StringList names;
                for (int c = 0; c < columns; ++c)
                    names.push_back(sqlite3_column_name(statement.get(), c));
                if (!file.Write(JoinRow(names, separator)))
                    break;
            }
            line.clear();
            for (int c = 0; c < columns; ++c) {
                // Whole numbers printed here as SQLite prints them, without its text copy of each.
                if (sqlite3_column_type(statement.get(), c) == SQLITE_INTEGER) {
                    char digits[24];
                    const auto end =
                        std::to_chars(digits, digits + sizeof digits,
                                      static_cast<long long>(sqlite3_column_int64(statement.get(), c)));
                    line.append(digits, end.ptr);
                    line += c + 1 < columns ? separator : "\n";
                    continue;
                }
                const char* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), c));
                const size_t size = text ? static_cast<size_t>(sqlite3_column_bytes(statement.get(), c)) : 0;
                if (raw)
                    line.append(text ? text : "", size);
                else
                    line += ConvertWideToNarrow(Utf8ToWide(std::string(text ? text : "", size)));
                line += c + 1 < columns ? separator : "\n";
            }
            // A failed write ends the export: nothing more of it can reach the file.
            if (!file.Write(line))
                break;
        }
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            file.Restore();
            return NoteEngineCode(rc);
        }
        if (rc == SQLITE_ROW)
            break;
    }
    if (!file.Finish()) {
        file.Restore();
        return SQLITE_IOERR;
    }
    return SQLITE_OK;
}
