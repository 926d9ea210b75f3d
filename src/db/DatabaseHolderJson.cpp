// Query results as JSON: the nine shapes of the field and value arrays and the row-object mode.
//
// Every name and cell goes in as a JSON string with its quotes, backslashes and control characters
// escaped, so stored data can never break a reply. Row-object mode writes the first row only: it
// answers single-value look-ups, and the members of several rows would make one object with repeated
// names.

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "db/DatabaseHolder.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"

namespace {

const char* const kStatePrefix = "{\"state\":\"1\",";
const char* const kFailedState = "{\"state\":\"0\"}";

// Collects one result, column names first, then the rows as ready JSON values, and assembles the text.
class CJsonResultWriter {
  public:
    CJsonResultWriter(int shape, int rowMode) : shape(shape), rowMode(rowMode) {}

    bool IsRowObject() const { return rowMode == 1; }

    void SetColumns(const StringList& columnNames) {
        names.clear();
        for (const std::string& name : columnNames)
            names.push_back(QuoteJsonText(ToLowerAscii(name)));
    }

    void AddRow(const StringList& values) {
        if (rowMode == 1) {
            if (rowCount == 0)
                for (size_t c = 0; c < values.size(); ++c)
                    members += (c ? "," : "") + names[c] + ":" + values[c];
        } else {
            rows += rowCount ? ",[" : "[";
            for (size_t c = 0; c < values.size(); ++c)
                rows += (c ? "," : "") + values[c];
            rows += "]";
        }
        ++rowCount;
    }

    std::string Finish() const {
        if (rowMode == 1) {
            if (shape == 1)
                return members.empty() ? "{\"state\":\"1\"}" : kStatePrefix + members + "}";
            return kStatePrefix + std::string("\"value\":{") + members + "}}";
        }
        // The field array is filled only when there is a row to take the names from.
        std::string fieldArray = "\"field\":[";
        for (size_t c = 0; rowCount > 0 && c < names.size(); ++c)
            fieldArray += (c ? "," : "") + names[c];
        fieldArray += "]";
        const std::string valueArray = "\"value\":[" + rows + "]";
        switch (shape) {
            case 1:
                return kStatePrefix + fieldArray + "}";
            case 2:
                return kStatePrefix + valueArray + "}";
            case 3:
                return "{" + fieldArray + "," + valueArray + "}";
            case 4:
                return fieldArray + "," + valueArray;
            case 5:
                return "{" + fieldArray + "}";
            case 6:
                return "{" + valueArray + "}";
            case 7:
                return fieldArray;
            case 8:
                return valueArray;
            default:  // 0, and shapes no caller uses
                return kStatePrefix + fieldArray + "," + valueArray + "}";
        }
    }

  private:
    int shape;
    int rowMode;
    StringList names;
    std::string members;
    std::string rows;
    int rowCount = 0;
};

// A cell of the whole-result variants: "" when empty, else the quoted text.
std::string CellValue(const std::string& text) {
    return text.empty() ? "\"\"" : QuoteJsonText(text);
}

// Runs a writing step; a failure anywhere (SQL, closed connection) answers false and drops the engine's
// message, as every JSON variant does.
bool WriteGuarded(const std::function<void()>& write) {
    try {
        write();
        return true;
    } catch (const CppSQLite3Exception&) {
    } catch (const std::exception&) {
    }
    return false;
}

// A raw cell holds JSON, or in a row array several comma-joined JSON values that become cells of
// their own; anything else goes in as a string, so a stored text can never break the reply.
std::string EmbedRawCell(const std::string& text, bool rowObject) {
    if (rowObject)
        return EmbedJsonText(text);
    return IsJsonValueText("[" + text + "]") ? text : QuoteJsonText(text);
}

// The whole result, the raw columns written as embedded JSON; firstValue, when given, receives the
// value written for the first cell.
bool WriteTable(CppSQLite3DB& connection, const std::string& sql, CJsonResultWriter& writer,
                const StringList& rawColumns, std::string* firstValue) {
    return WriteGuarded([&] {
        CppSQLite3Table table = connection.LoadTable(sql);
        StringList names;
        std::vector<bool> raw;
        for (int c = 0; c < table.GetColumnCount(); ++c) {
            names.push_back(table.GetColumnName(c));
            bool isRaw = false;
            for (const std::string& rawName : rawColumns)
                isRaw = isRaw || EqualsNoCaseAscii(rawName, names.back());
            raw.push_back(isRaw);
        }
        writer.SetColumns(names);
        for (int r = 0; r < table.GetRowCount(); ++r) {
            table.SelectRow(r);
            StringList values;
            for (int c = 0; c < table.GetColumnCount(); ++c) {
                std::string text = table.GetCellText(c);
                values.push_back(raw[c] && !text.empty() ? EmbedRawCell(text, writer.IsRowObject())
                                                         : CellValue(text));
                if (firstValue && r == 0 && c == 0)
                    *firstValue = values.back();
            }
            writer.AddRow(values);
        }
    });
}

std::string WriteMainTable(const std::string& sql, int shape, int rowMode, const StringList& rawColumns) {
    CDatabaseHolder& main = GetMainDatabase();
    main.traceDac(sql);
    CJsonResultWriter writer(shape, rowMode);
    if (!WriteTable(main.connection, sql, writer, rawColumns, nullptr)) {
        main.traceDac("getTableToJson Fail");
        return kFailedState;
    }
    return writer.Finish();
}

}  // namespace

std::string CDatabaseHolder::queryToJson(const std::string& sql, int shape, int rowMode) {
    CJsonResultWriter writer(shape, rowMode);
    if (WriteTable(connection, sql, writer, {}, nullptr))
        return writer.Finish();
    ++failures;
    return std::string();
}

std::string getTableToJson(const std::string& sql, int shape, int rowMode) {
    return WriteMainTable(sql, shape, rowMode, {});
}

std::string queryToJsonRawColumns(const std::string& sql, int shape, int rowMode,
                                  const StringList& rawColumns) {
    if (rowMode != 1 || shape != 2)
        return WriteMainTable(sql, shape, rowMode, rawColumns);

    // Row-object shape 2 embeds one stored text as the reply's value: the first cell of the result.
    CDatabaseHolder& main = GetMainDatabase();
    main.traceDac(sql);
    CJsonResultWriter writer(shape, rowMode);
    std::string firstValue = "\"\"";
    if (!WriteTable(main.connection, sql, writer, rawColumns, &firstValue)) {
        main.traceDac("getTableToJson Fail");
        return kFailedState;
    }
    return kStatePrefix + std::string("\"value\":") + firstValue + "}";
}

std::string queryToJsonByCursor(const std::string& sql, int shape, int rowMode) {
    CJsonResultWriter writer(shape, rowMode);
    bool written = WriteGuarded([&] {
        CppSQLite3Query query = GetMainDatabase().connection.OpenQuery(sql);
        StringList names;
        for (int c = 0; c < query.GetFieldCount(); ++c)
            names.push_back(query.GetFieldName(c));
        writer.SetColumns(names);
        for (; !query.IsEof(); query.StepNext()) {
            StringList values;
            for (int c = 0; c < query.GetFieldCount(); ++c) {
                // Numbers go in bare; a float the engine spells as no JSON number ("Inf") and a blob
                // go in as strings.
                switch (query.GetFieldType(c)) {
                    case 1:  // integer
                    case 2:  // float
                        values.push_back(EmbedJsonText(query.GetFieldText(c)));
                        break;
                    case 5:  // NULL
                        values.push_back("\"\"");
                        break;
                    default:
                        values.push_back(QuoteJsonText(query.GetFieldText(c)));
                }
            }
            writer.AddRow(values);
        }
    });
    return written ? writer.Finish() : std::string();
}
