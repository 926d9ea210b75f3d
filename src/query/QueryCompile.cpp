#include "query/QueryCompile.h"

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "json/JsonPath.h"
#include "util/JsonText.h"
#include "util/Text.h"

namespace {

// The first cell of the first row; false when there is none or it cannot be read (either fails the
// compile).
bool ReadFirstCell(const std::string& sql, std::string& cell) {
    bool found = false;
    return GetMainDatabase().tryGetFirstCell(sql, cell, found) && found;
}

std::string CellOf(const StringList& row, size_t index) {
    return index < row.size() ? row[index] : std::string();
}

// A value read from the document placed as it reads when it is JSON, else as a string, so that no
// text of a page can break the description.
std::string PlaceValue(const std::string& text, const char* whenEmpty) {
    return text.empty() ? std::string(whenEmpty) : EmbedJsonText(text);
}

// One dictionary of the form as its items [value,"name","text"], in ascending order of the names.
std::string DescribeDictionary(const std::string& norm, const std::string& dictionaryName) {
    std::string dictionary;
    if (dictionaryName.empty() || !GetJsonPathValue(dictionary, dictionaryName + "#", norm, 1))
        return "[]";
    StringList values, names;
    if (!IsJsonObjectText(dictionary) || !GetJsonObjectMembers(values, names, dictionary))
        return "[]";
    std::string items;
    for (size_t i = 0; i < names.size(); ++i) {
        RowList member;
        ParseJsonRows(member, values[i]);
        const std::string value = member.size() > 1 ? CellOf(member[1], 0) : std::string();
        const std::string text = member.size() > 4 ? CellOf(member[4], 0) : std::string();
        if (!items.empty())
            items += ",";
        items +=
            "[" + PlaceValue(value, "\"\"") + "," + QuoteJsonText(names[i]) + "," + QuoteJsonText(text) + "]";
    }
    return "[" + items + "]";
}

}  // namespace

bool DescribeQueryForm(const std::string& formCode, const std::string& alias, std::string& description) {
    const std::string code = QuoteSqlText(formCode);
    RowList sids;
    if (!GetMainDatabase().tryGetRows(
            "select distinct sid from rl_form_indicator trl,re_form tfm where tfm.form_id=trl.form_id and "
            "tfm.FORM_CODE=" +
                code,
            sids) ||
        sids.empty())
        return false;
    std::string structure, basic;
    if (!ReadFirstCell("select stru_desc from re_form t where t.FORM_CODE=" + code, structure) ||
        !ReadFirstCell("select stru_desc_basic from re_form t where t.FORM_CODE=" + code, basic))
        return false;
    std::string norm;
    GetJsonPathValue(norm, "Norm#", structure, 1);
    std::string members;
    for (const StringList& sidRow : sids) {
        const std::string sid = CellOf(sidRow, 0);
        std::string sub;
        RowList entry;
        if (GetJsonPathValue(sub, "Sub#" + sid + "#", basic, 1))
            ParseJsonRows(entry, sub);
        std::string type = entry.size() > 0 ? CellOf(entry[0], 0) : std::string();
        // Text order, as the pages have always compared it: "3" becomes 2, "10" stays.
        if (type > "2")
            type = "2";
        const std::string dictionaryName = entry.size() > 1 ? CellOf(entry[1], 0) : std::string();
        if (!members.empty())
            members += ",";
        members += QuoteJsonText(sid) + ":{\"Type\":" + PlaceValue(type, "\"\"") +
                   ",\"Dic\":" + DescribeDictionary(norm, dictionaryName) + "}";
    }
    description = QuoteJsonText(alias) + ":{" + members + "}";
    return true;
}

bool CompileQueryFormula(const std::string& document, std::string& description) {
    const std::string showTotal = ReadJsonPathText(document, "show_total#");
    const std::string top = ReadJsonPathText(document, "top#");
    const std::string condition = ReadJsonPathText(document, "where#");
    const std::string sortCols = ReadJsonPathText(document, "sort_cols#");
    const std::string groupCols = ReadJsonPathText(document, "group_cols#");

    std::string selected;
    RowList selectRows;
    ParseJsonRows(selectRows, ReadJsonPathText(document, "select#"));
    for (const StringList& row : selectRows) {
        if (!selected.empty())
            selected += ",";
        selected += QuoteJsonText(ReadJsonPathText(CellOf(row, 0), "expression#"));
    }

    std::string sources, descriptions;
    RowList fromRows;
    ParseJsonRows(fromRows, ReadJsonPathText(document, "from#"));
    for (const StringList& row : fromRows) {
        const std::string alias = CellOf(row, 0);
        const std::string formCode = CellOf(row, 1);
        std::string tabTypeId;
        if (!ReadFirstCell("select r1.TAB_TYPE_ID from re_tab_type r1,re_form r2 where r2.FORM_CODE=" +
                               QuoteSqlText(formCode) + " and r1.TAB_TYPE_CODE=r2.TAB_TYPE_CODE",
                           tabTypeId))
            return false;
        std::string entry = "[" + QuoteJsonText(alias) + "," + PlaceValue(tabTypeId, "null") + "," +
                            QuoteJsonText(CellOf(row, 3));
        if (!(CellOf(row, 5) == "--" && CellOf(row, 6) == "--"))
            entry += "," + QuoteJsonText(CellOf(row, 5)) + "," + QuoteJsonText(CellOf(row, 6));
        entry += "]";
        std::string form;
        if (!DescribeQueryForm(formCode, alias, form))
            return false;
        if (!sources.empty()) {
            sources += ",";
            descriptions += ",";
        }
        sources += entry;
        descriptions += form;
    }

    description = "{\"show_total\":" + PlaceValue(showTotal, "\"\"") + ",\"top\":" + PlaceValue(top, "\"\"") +
                  ",\"source\":[" + sources + "],\"condition\":" + QuoteJsonText(condition) + ",\"desc\":{" +
                  descriptions + "},\"group_cols\":" + PlaceValue(groupCols, "null") +
                  ",\"sort_cols\":" + PlaceValue(sortCols, "null") + ",\"select\":[" + selected + "]}";
    return true;
}
