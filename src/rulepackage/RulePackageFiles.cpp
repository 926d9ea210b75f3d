/*
 * Reads SQLite statements into JSON text, row lists or package files, and loads lists of values
 * into temporary tables. The readers share one template that prepares the statement, binds the
 * texts and hands rows to a lambda, so a failed statement reaches each of them as false. Text
 * meant for a package is built whole in memory, converted to the system code page, compared after
 * conversion back, and then written. When a writer returns false, an empty refusal means a
 * statement or file failure, and a filled one names what cannot be carried.
 */
#include "rulepackage/RulePackageFiles.h"

#include <sqlite3.h>

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonReply.h"
#include "util/FileIo.h"
#include "util/Files.h"
#include "util/JsonText.h"
#include "util/Time.h"

namespace {

// Runs the statement with its parameters bound as texts (those it does not number are left out) and
// hands each row to `onRow`, which answers whether to go on. False when the statement fails. It runs
// through the wrapper, so an engine fault is counted and a test's statement faults meet it.
template <typename OnRow>
bool RunBound(CDatabaseHolder& database, const std::string& sql, const StringList& parameters, OnRow onRow) {
    try {
        CppSQLite3Statement statement = database.connection.PrepareStatement(sql);
        for (size_t i = 0; i < parameters.size(); ++i) {
            try {
                // SQLite numbers parameters from 1, so parameters[0] goes to index 1.
                statement.BindText(static_cast<int>(i + 1), parameters[i]);
            } catch (const CppSQLite3Exception& e) {
                // SQLITE_RANGE means the statement has no such "?", so binding ends there: three
                // texts for two marks bind two and drop the third. Another bind error goes on to
                // the outer handler and the answer is false.
                if (e.GetErrorCode() != SQLITE_RANGE)
                    throw;
                break;
            }
        }
        // ExecuteQuery already performs the first step, so an update or delete has taken effect by
        // the time the loop finds no row. ExecuteBound relies on this.
        for (CppSQLite3Query query = statement.ExecuteQuery(); !query.IsEof(); query.StepNext())
            if (!onRow(query))
                break;
        // A stop asked for by `onRow` also counts as success. A caller that stops on bad data must
        // keep its own sign of it, as WritePackageDataFile does with `refusal`.
        return true;
    } catch (const CppSQLite3Exception&) {
        return false;
    }
}

std::string LowerAscii(std::string text) {
    // Changes the 26 ASCII capitals and no other byte, whatever the locale, so other characters in
    // a column name stay intact.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// "field" and "value" members of a bound SELECT; false when it fails.
bool SelectJsonMembers(CDatabaseHolder& database, const std::string& sql, const StringList& parameters,
                       std::string& fields, std::string& values) {
    fields.clear();
    values.clear();
    bool first = true;
    return RunBound(database, sql, parameters, [&](const CppSQLite3Query& query) {
        const int columns = query.GetFieldCount();
        // Names are collected at the first row, so a selection without rows leaves both texts
        // empty and the callers still print valid empty arrays.
        if (first) {
            for (int c = 0; c < columns; ++c)
                fields += (c ? "," : "") + QuoteJsonText(LowerAscii(query.GetFieldName(c)));
        }
        // Rows a,b and c,d give ["a","b"],["c","d"]; the callers add the outer brackets.
        values += first ? "[" : ",[";
        for (int c = 0; c < columns; ++c)
            values += (c ? "," : "") + QuoteJsonText(query.GetFieldText(c));
        values += "]";
        first = false;
        return true;
    });
}

bool HasLineBreakOrTab(const std::string& text) {
    // TAB separates values and LF ends a row in a data file, so either one inside a value would
    // shift columns or split the row when read back.
    return text.find_first_of("\t\n\r") != std::string::npos;
}

}  // namespace

std::string GetRuleExportFolder(const std::string& specCode) {
    return CGSysEnv::GetAppPath() + "/Export/RuleExpTemp/" + specCode + "/";
}

std::string GetRuleImportFolder(const std::string& specCode) {
    return CGSysEnv::GetAppPath() + "/Export/RuleImpTemp/" + specCode + "/";
}

bool ConvertToCodePageExactly(const std::string& wide, std::string& narrow) {
    // `narrow` is set even when the answer is false, and then it differs from the original text,
    // so use it only after true.
    narrow = ConvertWideToNarrow(wide);
    return ConvertNarrowToWide(narrow) == wide;
}

bool WritePackageText(const std::string& path, const std::string& wide, const std::string& object,
                      std::string& refusal) {
    refusal.clear();
    std::string narrow;
    if (!ConvertToCodePageExactly(wide, narrow)) {
        refusal = object + "含有系统代码页不能表示的字符";
        return false;
    }
    return WriteWholeFile(path, narrow);
}

bool WritePackageDataFile(CDatabaseHolder& database, const std::string& sql, const StringList& parameters,
                          const std::string& path, std::string& refusal) {
    refusal.clear();
    const std::string fileName = GetPathFileName(path);
    std::string text;
    const bool ran = RunBound(database, sql, parameters, [&](const CppSQLite3Query& query) {
        const int columns = query.GetFieldCount();
        const std::string key = columns > 0 ? query.GetFieldText(0) : std::string();
        for (int c = 0; c < columns; ++c) {
            const std::string value = query.GetFieldText(c);
            if (HasLineBreakOrTab(value)) {
                refusal = fileName + "中" + key + "的" + query.GetFieldName(c) +
                          "含有制表符或换行符，数据文件不能携带";
                // Ends the reading at the first bad value. The file is written after the last row,
                // so a refusal here leaves whatever is at the path untouched.
                return false;
            }
            text += value;
            // Three columns a, b, c become a TAB b TAB c LF, with no separator after the last
            // value.
            text += c + 1 < columns ? '\t' : '\n';
        }
        return true;
    });
    if (!ran || !refusal.empty())
        return false;
    return WritePackageText(path, text, fileName + "的数据", refusal);
}

bool SelectRows(CDatabaseHolder& database, const std::string& sql, const StringList& parameters,
                RowList& rows) {
    rows.clear();
    // Rows gather in a local list, so a failure half way leaves the caller an empty list and not a
    // partial one.
    RowList read;
    if (!RunBound(database, sql, parameters, [&](const CppSQLite3Query& query) {
            StringList row;
            for (int c = 0; c < query.GetFieldCount(); ++c)
                row.push_back(query.GetFieldText(c));
            read.push_back(std::move(row));
            return true;
        }))
        return false;
    rows = std::move(read);
    return true;
}

bool ExecuteBound(CDatabaseHolder& database, const std::string& sql, const StringList& parameters) {
    return RunBound(database, sql, parameters, [](const CppSQLite3Query&) { return true; });
}

std::string SelectFieldValueJson(CDatabaseHolder& database, const std::string& sql,
                                 const StringList& parameters) {
    std::string fields, values;
    if (!SelectJsonMembers(database, sql, parameters, fields, values))
        return "";
    return "\"field\":[" + fields + "],\"value\":[" + values + "]";
}

std::string SelectValueJson(CDatabaseHolder& database, const std::string& sql, const StringList& parameters) {
    std::string fields, values;
    if (!SelectJsonMembers(database, sql, parameters, fields, values))
        return "";
    return "\"value\":[" + values + "]";
}

bool LoadCodeTable(CDatabaseHolder& database, const std::string& table, const StringList& codes,
                   const char* columnType) {
    RowList rows;
    for (const std::string& code : codes)
        rows.push_back({code});
    return LoadCodeTable(database, table, {"CODE"}, rows, columnType);
}

bool LoadCodeTable(CDatabaseHolder& database, const std::string& table, const StringList& columns,
                   const RowList& rows, const char* columnType) {
    // A table left from an earlier call would make the create statement fail.
    DropCodeTable(database, table);
    std::string definition, marks;
    for (const std::string& column : columns) {
        // Column names and type enter the SQL unquoted, so they must be plain SQL names. Columns A
        // and B of type TEXT give "A TEXT,B TEXT" and the marks "?,?".
        definition += (definition.empty() ? "" : ",") + column + " " + columnType;
        marks += marks.empty() ? "?" : ",?";
    }
    if (!database.createTable("create temp table " + QuoteSqlName(table) + "(" + definition + ")"))
        return false;
    // compileMulDB answers 0 on success. When it fails the table already exists, so false does not
    // mean that the table is absent.
    return database.compileMulDB("insert into temp." + QuoteSqlName(table) + " values(" + marks + ")",
                                 rows) == 0;
}

void DropCodeTable(CDatabaseHolder& database, const std::string& table) {
    // The temp. prefix keeps the drop away from a table of the same name in the database file.
    database.dropTable("drop table if exists temp." + QuoteSqlName(table));
}

std::string WriteZipVerDesc(StringList& files, const std::string& folder) {
    const SysPreferences& prefs = GetSysEnv().prefs;
    const std::string text = "{\"verId\":" + QuoteJsonText(prefs.verId) + ",\"zipDate\":\"" +
                             FormatMsDateTime(GetCurrentTimeMs()) +
                             "\",\"zipDataType\":\"4\",\"verNs\":" + QuoteJsonText(prefs.verNs) + "}";
    const std::string path = folder + kPackageVersionFile;
    std::string refusal;
    // The refusal text is not passed on: a character the code page lacks and a failed write give
    // the same reply.
    const bool written = WritePackageText(path, text, kPackageVersionFile, refusal);
    files.push_back(path);
    return written ? BuildSuccessReply() : BuildFailureReply("生成版本描述文件失败");
}

std::string TrimTrailingCommas(std::string text) {
    while (!text.empty() && text.back() == ',')
        text.pop_back();
    return text;
}

std::string TrimEndCommas(std::string text) {
    text = TrimTrailingCommas(std::move(text));
    // Commas inside the text stay: ",,a,,b," becomes "a,,b". A text of commas alone is already
    // empty here and gives the empty text.
    const size_t first = text.find_first_not_of(',');
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::string FormatClobEntry(const StringList& items) {
    std::string entry = "[";
    for (size_t i = 0; i < items.size(); ++i)
        entry += (i ? "," : "") + QuoteJsonText(items[i]);
    return entry + "]";
}
