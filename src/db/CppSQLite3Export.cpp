// The rows of a SELECT written to a delimited text file.

#include <sqlite3.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

#include "db/CppSQLite3.h"
#include "util/Text.h"

namespace {

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// The output file. Appending remembers the size it had, to cut a failed export back to it; a new file
// is written beside the target and renamed over it only when complete, so a failure leaves the old one.
class CExportFile {
  public:
    CExportFile(const std::string& path, bool binary, bool append)
        : target(path), writing(append ? path : path + ".exporting"), textMode(!binary), append(append) {
        file = std::fopen(writing.c_str(), append ? "ab" : "wb");
        if (file && std::fseek(file, 0, SEEK_END) == 0)
            startSize = std::ftell(file);
    }
    ~CExportFile() {
        if (file)
            std::fclose(file);
        if (!append && !committed)
            std::remove(writing.c_str());
    }
    CExportFile(const CExportFile&) = delete;
    CExportFile& operator=(const CExportFile&) = delete;

    bool IsOpen() const { return file != nullptr && startSize >= 0; }

    // Rows gather in a buffer written in large pieces; text mode turns each line feed into CR LF.
    void Write(const std::string& text) {
        if (!textMode) {
            buffer += text;
        } else {
            size_t start = 0;
            for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
                buffer.append(text, start, end - start);
                buffer += "\r\n";
            }
            buffer.append(text, start, std::string::npos);
        }
        if (buffer.size() >= kBufferBytes)
            WriteBuffer();
    }

    // Flushes and puts the file in place; false when any write failed.
    bool Finish() {
        WriteBuffer();
        if (std::fflush(file) != 0 || failed)
            return false;
        if (append)
            return true;
        int closed = std::fclose(file);
        file = nullptr;
        if (closed != 0 || std::rename(writing.c_str(), target.c_str()) != 0)
            return false;
        committed = true;
        return true;
    }

    // Leaves the target as it was before the export.
    void Restore() {
        buffer.clear();
        if (!append || !file)
            return;  // the new file is removed on destruction; the target was never touched
        std::fflush(file);
        if (ftruncate(fileno(file), startSize) != 0)
            failed = true;
    }

  private:
    static constexpr size_t kBufferBytes = 1 << 16;

    void WriteBuffer() {
        if (!buffer.empty() && std::fwrite(buffer.data(), 1, buffer.size(), file) != buffer.size())
            failed = true;
        buffer.clear();
    }

    std::string buffer;
    std::string target;
    std::string writing;
    std::FILE* file = nullptr;
    long startSize = -1;
    bool textMode;
    bool append;
    bool failed = false;
    bool committed = false;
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
                file.Write(JoinRow(names, separator));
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
            file.Write(line);
        }
        if (rc != SQLITE_DONE) {
            file.Restore();
            return NoteEngineCode(rc);
        }
    }
    if (!file.Finish()) {
        file.Restore();
        return SQLITE_IOERR;
    }
    return SQLITE_OK;
}
