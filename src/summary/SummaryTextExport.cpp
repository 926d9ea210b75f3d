/*
 * Turns a stored summary result into a comma separated text file, and turns such a text file into
 * a DBF. The text export reads the units, the corner labels and the shown columns and rows, then
 * writes one line for each pair of unit and row, noting a type per column and keeping the first
 * lines as a preview. Its reply carries the path and the column types, which the DBF export takes
 * back as input, so the text export comes first. Both work in the user's own export folder, and
 * their output takes its name with the commit.
 */
#include "summary/SummaryTextExport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <unordered_map>

#include "db/DatabaseHolder.h"
#include "db/DbfFile.h"
#include "db/SqlText.h"
#include "db/TextFile.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/StorePartitions.h"
#include "summary/SummaryPageModel.h"
#include "util/AsciiText.h"
#include "util/ExcelSheet.h"
#include "util/Files.h"
#include "util/JsonText.h"
#include "util/NumberText.h"
#include "util/Text.h"
#include "util/Time.h"

namespace {

constexpr int kMaxDbfFields = 255;
constexpr size_t kPreviewLines = 10;
constexpr const char* kExportFailed = "导出TXT文件失败!";

bool TryRows(const std::string& sql, RowList& rows) {
    return GetMainDatabase().tryGetRows(sql, rows);
}

// The column items kept where a code is missing: those with a code, and the leaves. False when the
// items cannot be read.
bool BuildLeafItemFilter(const SummaryResultAddress& a, int axis, int showSwitch, std::string& list) {
    RowList items;
    if (!TryRows("select COMB_CODE,SHOW_CODE,LAYER from " + a.items + " where " + a.condition +
                     " and XY_FLAG=" + std::to_string(axis) +
                     " and SHOW_SWITCH = " + std::to_string(showSwitch) + " order by ORDER_NUM",
                 items))
        return false;
    list.clear();
    for (size_t i = 0; i < items.size(); ++i) {
        // The test relies on ORDER_NUM putting an item's children right after it: an item is a
        // leaf when the next one is not on a deeper LAYER. With layers 1, 2, 2, 1 the first item
        // has children and the other three are leaves. The last item has no successor and counts
        // as a leaf.
        const bool leaf =
            i + 1 == items.size() || std::atoi(items[i + 1][2].c_str()) <= std::atoi(items[i][2].c_str());
        if (!items[i][1].empty() || leaf)
            list += (list.empty() ? "" : ",") + QuoteSqlText(items[i][0]);
    }
    // The caller puts the list between the brackets of "in (...)". Empty brackets would be invalid
    // SQL, while "in (NULL)" is valid and matches no row.
    if (list.empty())
        list = "NULL";
    return true;
}

// Strips the double quotes at both ends and keeps those inside. A text made up of quotes alone
// gives the empty text, which the early return handles because there is no first other character
// to start from.
std::string TrimQuotes(const std::string& text) {
    const size_t first = text.find_first_not_of('"');
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of('"') - first + 1);
}

// Changes A to Z alone and leaves other bytes untouched, independent of the locale. Row codes are
// compared through it, so "R1a" in the items finds "r1A" in the data.
std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The user's export folder, with a final "/".
std::string UserExportFolder(const std::string& userId) {
    // The final "/" matters to both exports: a file name is appended directly, and the DBF export
    // takes the parent path of this text to get the folder itself.
    return CGSysEnv::GetAppPath() + "/temp/" + userId + "/";
}

// A file of the user's export folder as a reply names it for the pages: below the program folder.
std::string UserExportFile(const std::string& userId, const std::string& name) {
    return "temp/" + userId + "/" + name;
}

}  // namespace

// Builds one query from two sets: items with SHOW_SWITCH 2 are listed unconditionally, those with
// SHOW_SWITCH 1 only when the result holds something for them. UNION merges the sets and the outer
// query sorts them by ORDER_NUM, so the codes come out in display order. On a failed read codes is
// left empty.
bool ListShownItemCodes(int axis, const SummaryResultAddress& a, const std::string& unitCode,
                        StringList& codes) {
    codes.clear();
    const std::string flag = std::to_string(axis);
    const std::string base = "select COMB_CODE,ORDER_NUM from " + a.items + " where " + a.condition +
                             " and XY_FLAG=" + flag + " and SHOW_SWITCH=";
    std::string t1 = base + "2", t2 = base + "1";
    if (axis == 1)
        for (std::string* shown : {&t1, &t2}) {
            const int showSwitch = shown == &t1 ? 2 : 1;
            bool missingCode = false;
            std::string leaves;
            // Columns are narrowed separately for each switch value. As soon as one item of the
            // set has no SHOW_CODE, the set keeps just its items with a code and its leaves; a set
            // in which codes are complete is not narrowed, so its parent items stay too.
            if (!GetMainDatabase().tryHasRow(
                    "select 1 from " + a.items + " where " + a.condition +
                        " and XY_FLAG=1 and SHOW_CODE = '' and SHOW_SWITCH=" + std::to_string(showSwitch),
                    missingCode) ||
                (missingCode && !BuildLeafItemFilter(a, 1, showSwitch, leaves)))
                return false;
            if (missingCode)
                *shown += " and COMB_CODE in (" + leaves + ")";
        }
    // For a column, the evidence is an entry in the result's column table; for a row, a data row
    // of the given unit. T2 is the alias the final query gives to the SHOW_SWITCH 1 set, so the
    // two texts must keep the same alias.
    const std::string exists =
        axis == 1 ? "select 1 from " + a.columns + " where " + a.condition + " and COMB_CODE=T2.COMB_CODE"
                  : "select 1 from " + a.data + " where " + a.condition +
                        " and UNIT_CODE=" + QuoteSqlText(unitCode) + " and COMB_CODE=T2.COMB_CODE";
    RowList rows;
    if (!TryRows("select COMB_CODE from (select COMB_CODE,ORDER_NUM from (" + t1 +
                     ") T1 UNION select COMB_CODE,ORDER_NUM from (" + t2 + ") T2 where EXISTS (" + exists +
                     ")) order by ORDER_NUM",
                 rows))
        return false;
    for (const StringList& row : rows)
        codes.push_back(row.empty() ? std::string() : row[0]);
    return true;
}

// The results are ordered from narrow to wide, and the text export depends on that: it keeps the
// largest class seen in a column. The values "12", "3.5" and "n/a" give 1, 2 and 3, so a column
// holding them ends as 3.
int ClassifyValueText(const std::string& text) {
    // A negative number is a number of its column too ("-2" as "2"); a lone "-" is text.
    const std::string unsigned_ = text.size() > 1 && text[0] == '-' ? text.substr(1) : text;
    if (text == "-")
        return 3;
    if (IsDigitText(unsigned_.c_str()))
        return 1;
    return IsDecimalText(unsigned_.c_str()) ? 2 : 3;
}

// Reads everything that is common to the units first, then loops over units and rows to build the
// content in memory. A failed read at any point returns before a file is written, so no partial
// export results.
std::string CollectRptExportCollectData(const std::string& parameter, bool archived) {
    SummaryResultAddress a;
    if (!ReadSummaryResultAddress(parameter, archived, a))
        return BuildBadParameterReply();
    // A user without result tables has no units either.
    bool hasUnits = false;
    RowList units;
    // A failed table check is a failure, but a missing table is not: units then stays empty and
    // the reply below says that there are no records.
    if (!TryHasTableNamed(a.unitIndex, hasUnits) ||
        (hasUnits && !TryRows("select UNIT_CODE, UNIT_NAME from " + a.unitIndex + " where " + a.condition +
                                  " order by START_PAGE",
                              units)))
        return BuildFailureReply(kExportFailed);
    if (units.empty())
        return BuildFailureReply("SUMMARY_UNIT_INDEX表中没有关于" + a.key + "的相关记录");
    RowList corner;
    if (!TryRows("select name,measure,show_code from " + a.items + " where " + a.condition +
                     " and xy_flag =0 order by order_num",
                 corner))
        return BuildFailureReply(kExportFailed);
    if (corner.empty())
        return BuildFailureReply("SUMMARY_TABLE_XY_DESC中没有关于左上角信息的记录！");
    // The first corner item decides which label columns are exported. If its name and show_code
    // are filled and its measure is empty, the rows carry name and code but no measure.
    const bool labels[3] = {!corner[0][0].empty(), !corner[0][1].empty(), !corner[0][2].empty()};
    StringList columnCodes, rowCodes;
    RowList rows;
    if (!ListShownItemCodes(1, a, units[0][0], columnCodes) ||
        !ListShownItemCodes(2, a, units[0][0], rowCodes) ||
        !TryRows("select comb_code,name,measure,show_code from " + a.items + " where " + a.condition +
                     " and xy_flag =2",
                 rows))
        return BuildFailureReply(kExportFailed);
    // Each row item's labels, found by its code.
    std::unordered_map<std::string, StringList> descriptions;
    // The order name, measure, show_code must match the order of labels, since both are indexed by
    // the same k further down. For a repeated code emplace keeps the first entry.
    for (const StringList& row : rows)
        descriptions.emplace(row[0], StringList{row[1], row[2], row[3]});
    // A single shown row with a description is enough to go on. Rows without one are still
    // exported, with empty labels.
    const bool described = std::any_of(rowCodes.begin(), rowCodes.end(),
                                       [&](const std::string& code) { return descriptions.count(code) > 0; });
    if (!described)
        return BuildFailureReply("导出TXT文件失败,没有左上角信息！");
    std::unordered_map<std::string, int> positions;
    if (!TryRows("select a.comb_code, a.order_num from (select comb_code as COMB_CODE,order_num as ORDER_NUM "
                 "from " +
                     a.columns + " where " + a.condition + ") a",
                 rows))
        return BuildFailureReply(kExportFailed);
    // The order_num of a column is the place of its value in a unit's row data, counted from 1. It
    // is not the place in the export, which follows columnCodes.
    for (const StringList& row : rows)
        positions.emplace(row[0], std::atoi(row[1].c_str()));
    // A column whose number format declares its decimals ("0.00") writes its numbers at them, as the
    // workbook shows them.
    std::unordered_map<std::string, int> decimals;
    if (!TryRows(
            "select comb_code, show_format from " + a.items + " where " + a.condition + " and xy_flag =1",
            rows))
        return BuildFailureReply(kExportFailed);
    // A negative result means that the format declares no decimals. Such a column gets no entry,
    // and its values are written as stored.
    for (const StringList& row : rows)
        if (row.size() > 1 && ReadNumberFormatDecimals(row[1]) >= 0)
            decimals.emplace(row[0], ReadNumberFormatDecimals(row[1]));

    const std::string folder = UserExportFolder(a.userId);
    if (!MakeDirectoryPath(folder))
        return BuildFailureReply("路径'" + CGSysEnv::GetAppPath() + "/temp/" + a.userId + "失败'不存在！");
    // The time in milliseconds keeps repeated exports of one result apart. The ending ".txt" is
    // required by the DBF export, which refuses other names.
    const std::string name = a.key + "_" + std::to_string(GetCurrentTimeMs()) + ".txt";
    const std::string path = folder + name;

    // Unit code and unit name take two columns, and each label in use adds one. With name and
    // show_code in use the count is 4, so the first value column has index 4 in types.
    const int labelCount = 2 + labels[0] + labels[1] + labels[2];
    // Label columns are text from the start. Value columns begin at 0, meaning that no value has
    // been classified yet; a column still at 0 at the end is sent that way, and the DBF export
    // treats it as text.
    std::vector<int> types(labelCount + columnCodes.size(), 0);
    std::fill(types.begin(), types.begin() + labelCount, 3);
    std::string content;
    RowList preview;
    for (const StringList& unit : units) {
        std::unordered_map<std::string, std::string> data;
        if (!TryRows("select comb_code, row_data from " + a.data + " where " + a.condition +
                         " and unit_code = " + QuoteSqlText(unit[0]),
                     rows))
            return BuildFailureReply(kExportFailed);
        for (const StringList& row : rows)
            data.emplace(LowerAscii(row[0]), row[1]);
        // A row is written even when the unit has no data for it, so every unit yields the same
        // number of lines.
        for (const std::string& code : rowCodes) {
            StringList fields{unit[0], unit.size() > 1 ? unit[1] : ""};
            auto description = descriptions.find(code);
            for (int k = 0; k < 3; ++k)
                if (labels[k])
                    fields.push_back(description == descriptions.end() ? "" : description->second[k]);
            std::string line;
            // Each label is followed by a comma, which is why the value loop puts no comma before
            // its first value.
            for (std::string& field : fields)
                line += QuoteCsvField(field) + ",";
            auto found = data.find(LowerAscii(code));
            const StringList values = found == data.end() ? StringList() : SplitSummaryRowData(found->second);
            for (size_t c = 0; c < columnCodes.size(); ++c) {
                auto position = positions.find(columnCodes[c]);
                std::string value;
                // A missing data row, an unknown column or a position outside the row data leaves
                // the value empty and the type unchanged. The field is still added, so later
                // columns keep their place.
                if (found != data.end() && position != positions.end() && position->second >= 1 &&
                    position->second <= static_cast<int>(values.size())) {
                    value = values[position->second - 1];
                    const auto places = decimals.find(columnCodes[c]);
                    std::string shown;
                    // The padding comes before the classification on purpose: a whole number
                    // padded to "3.00" must count as a decimal, since that is the text the file
                    // holds.
                    if (places != decimals.end() && IsPlainNumberText(value) &&
                        PadNumberTextToPlaces(value, places->second, shown))
                        value = shown;
                    int& type = types[labelCount + c];
                    type = std::max(type, ClassifyValueText(value));
                }
                line += (c ? "," : "") + value;
                fields.push_back(value);
            }
            content += line + "\r\n";
            if (preview.size() < kPreviewLines)
                preview.push_back(fields);
        }
    }
    // The file takes its name with the commit that registers it: a failed commit leaves none behind.
    if (!GetSysEnv().WriteFileForCommit(path, "wb", ConvertWideToNarrow(content)))
        return BuildFailureReply("生成文件" + path + "失败");
    GetSysEnv().ReDeleteTempPathOrFile(path, 0);

    // The preview repeats the first lines as JSON arrays, with the same number of fields per row
    // as there are entries in type.
    std::string data = "[";
    for (size_t i = 0; i < preview.size(); ++i) {
        data += i ? ",[" : "[";
        for (size_t f = 0; f < preview[i].size(); ++f)
            data += (f ? "," : "") + QuoteJsonText(TrimQuotes(preview[i][f]));
        data += "]";
    }
    data += "]";
    std::string typeList;
    for (size_t i = 0; i < types.size(); ++i)
        typeList += (i ? "," : "") + std::to_string(types[i]);
    return "{\"state\":\"1\",\"value\":" + QuoteJsonText(path) + ",\"data\":" + data + ",\"type\":[" +
           typeList + "],\"file\":" + QuoteJsonText(UserExportFile(a.userId, name)) + "}";
}

// Checks the request, measures the text file and then converts it. The widths and decimals come
// from the file's content, while the number of columns and their types come from "col_type#".
std::string CollectRptExportDBF(const std::string& parameter) {
    std::string textPath, typeText;
    RowList typeRows;
    Json::Value types;
    // The types are parsed twice: once to make sure that the text is a JSON array, and once into
    // rows, where the first cell of a row is the type of one column.
    if (!IsJsonObjectText(parameter) || !GetJsonPathValue(typeText, "col_type#", parameter, 1) ||
        !ParseJson(typeText, types) || !types.isArray() || !ParseJsonRows(typeRows, typeText))
        return BuildFailureReply("生成DBF失败!");
    if (typeRows.size() > static_cast<size_t>(kMaxDbfFields))
        return BuildFailureReply("你要导出的字段数" + std::to_string(typeRows.size()) +
                                 "超过DBF文件能支持的最大字段数255,建议以文本方式导出!");
    ReadKey(parameter, "txt#", textPath);
    // Only a text export of the user's own, in the user's export folder.
    const std::string userId = GetSysEnv().GetCurrentUserID();
    // Normalizing resolves ".." in the text of the path before the comparison. For user u1 a path
    // ending in "temp/u1/../u2/a.txt" becomes "temp/u2/a.txt", whose parent differs from the
    // user's folder, so it is refused. A file in a subfolder is refused as well.
    const std::filesystem::path given = std::filesystem::path(textPath).lexically_normal();
    const std::filesystem::path folder = std::filesystem::path(UserExportFolder(userId)).lexically_normal();
    const std::string name = given.filename().string();
    // A length of 4 or less excludes a bare ".txt" and also keeps the compare offset from running
    // below zero.
    if (!IsIdText(userId) || textPath.empty() || given.parent_path() != folder.parent_path() ||
        name.size() <= 4 || name.compare(name.size() - 4, 4, ".txt") != 0)
        return BuildBadParameterReply();
    std::string text;
    if (ReadWholeFile(given.string(), text) != FileReadFailure::kNone)
        return BuildFailureReply("生成DBF失败");
    // Widths from the file converted: the longest value of each column as its field holds it (quotes
    // dropped, as the DBF reader drops them), at most 20 for numbers and 254 for texts; a decimal column
    // holds as many decimals as its values show (2 at least), so that no digit is cut.
    std::string typeCodes;
    // One entry per column, parallel to typeCodes and widths. Decimal columns start at 2 places.
    std::vector<int> decimals;
    for (const StringList& row : typeRows) {
        const std::string type = row.empty() ? "" : row[0];
        typeCodes += type == "1" || type == "2" ? type : "3";  // a column no value classified holds text
        decimals.push_back(type == "2" ? 2 : 0);
    }
    RowList lines;
    // Both views point into text, so text must not change or go away while the lines are being
    // split.
    std::string_view rest = text, line;
    // Only lines a line feed ends are converted.
    while (rest.find('\n') != std::string_view::npos && TakeLine(rest, line)) {
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        StringList& fields = lines.emplace_back();
        SplitCsvFields(std::string(line), fields);
        for (std::string& field : fields)
            std::erase(field, '"');
    }
    StringList widths(typeRows.size(), "1");
    FitDbfNumberFields(lines, typeCodes, decimals, widths);
    // Text columns are measured here in bytes, as std::string counts them; number columns already
    // have their width. A line with too few fields is passed over, a column without content gets
    // width 1, and a longest value of 300 bytes gives 254.
    for (size_t i = 0; i < widths.size(); ++i) {
        if (typeCodes[i] != '3')
            continue;
        size_t longest = 1;
        for (const StringList& fields : lines)
            if (i < fields.size())
                longest = std::max(longest, fields[i].size());
        widths[i] = std::to_string(std::min<size_t>(longest, 254));
    }
    const std::string dbfPath = given.string().substr(0, given.string().size() - 4) + ".dbf";
    // Made beside its name, which it takes with the command's commit (at once outside a transaction).
    const std::string writing = MakeSideFileName(dbfPath, "writing");
    // The order matters: without columns nothing is converted, and the file is placed only after a
    // conversion that did not return 0. Whichever step fails, the side file is removed.
    if (typeCodes.empty() || ConvertCsvToDbf(given.string(), writing, typeCodes, widths, decimals) == 0 ||
        !GetSysEnv().PlaceFileAtCommit(writing, dbfPath)) {
        RemoveSideFile(writing);
        return BuildFailureReply("生成DBF失败");
    }
    GetSysEnv().ReDeleteTempPathOrFile(dbfPath, 0);
    return "{\"state\":\"1\",\"value\":" + QuoteJsonText(dbfPath) + ",\"file\":" +
           QuoteJsonText(UserExportFile(userId, std::filesystem::path(dbfPath).filename().string())) + "}";
}
