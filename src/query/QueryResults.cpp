#include "query/QueryResults.h"

#include <algorithm>
#include <map>
#include <optional>
#include <regex>
#include <vector>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/ExcelTableExport.h"
#include "env/SysEnv.h"
#include "forms/FormFiles.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/StorePartitions.h"
#include "query/SavedQueries.h"
#include "reportdata/DeclaredPlaces.h"
#include "reportdata/ReportLookups.h"
#include "reportdata/ReportQueries.h"
#include "util/AsciiText.h"
#include "util/ExcelSheet.h"
#include "util/Files.h"
#include "util/JsonText.h"
#include "util/NumberText.h"
#include "util/Text.h"

namespace {

constexpr const char* kFindFailed = "数据查询失败";
constexpr const char* kBadParameter = "传入参数不正确";
constexpr const char* kNoSavedRow = "没有查询结果，不允许导出！";
constexpr const char* kNoResultRows = "没有查询结果，不能导出文件";
constexpr const char* kTooManyRows =
    "数据条数过多，生成excel文件太大，无法下载到您的电脑，请选择文本格式导出，并下载！";
constexpr const char* kExportFailed = "导出数据错误";
constexpr const char* kUnitColumns = "单位代码,单位名称";

bool ReadCurrentUser(std::string& userId) {
    long long id = 0;
    if (!ReadIdText(GetSysEnv().GetCurrentUserID(), id))
        return false;
    userId = std::to_string(id);
    return true;
}

// The column names of the export: the saved document's selected names (data and multi-report
// queries) or the names the last run recorded (SQL queries), `found` false when the saved row is
// missing. False when the read fails.
bool TryBuildExportHeader(const std::string& userId, const std::string& formulaNum, const std::string& type,
                          std::string& header, bool& found) {
    const bool fromDocument = type == "1" || type == "3";
    std::string saved;
    if (!GetSysEnv().tryGetFirstCell(
            std::string("select ") + (fromDocument ? "ORIGIN_FORMULA" : "QUERY_STRU") +
                " from QUERY_FORMULA_LOGIN where " + BuildSavedQueryKey(userId, formulaNum, type),
            saved, found))
        return false;
    if (!found)
        return true;
    header.clear();
    RowList rows;
    if (fromDocument) {
        ParseJsonRows(rows, ReadJsonPathText(saved, "select#"));
        for (size_t i = 0; i < rows.size(); ++i)
            header +=
                (i ? "," : "") + (rows[i].empty() ? std::string() : ReadJsonPathText(rows[i][0], "name#"));
        return true;
    }
    ParseJsonRows(rows, ReadJsonPathText(saved, "names#"));
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string name = rows[i].empty() ? std::string() : rows[i][0];
        std::erase_if(name, [](char c) { return c == '"' || c == ' '; });
        header += (i ? "," : "") + name;
    }
    return true;
}

// The form and period whose reports a saved query lists: the data query's "from", the SQL query's
// form and first source, the multi-report query's main source. Empty when the query names none, or
// names its period relative to another than the current one.
void ReadQueryScope(const std::string& saved, const std::string& type, std::string& formCode,
                    std::string& period) {
    RowList rows;
    if (type == "1") {
        formCode = ReadJsonPathText(saved, "from#form_code#");
        period = ReadJsonPathText(saved, "from#period#");
    } else if (type == "2") {
        formCode = ReadJsonPathText(saved, "form_code#");
        ParseJsonRows(rows, ReadJsonPathText(saved, "source#"));
        period = !rows.empty() && rows[0].size() > 2 ? rows[0][2] : std::string();
    } else {
        ParseJsonRows(rows, ReadJsonPathText(saved, "from#"));
        for (const StringList& row : rows)
            if (row.size() > 3 && ToUpperAscii(row[0]) == "A") {
                formCode = row[1];
                // "this" is the current period, which the lookup takes for an empty one.
                period = row[3] == "this" ? std::string() : row[3];
                if (period.find("this") != std::string::npos)
                    formCode.clear();
            }
    }
    if (period.empty() && type != "3")
        formCode.clear();
}

// The unit names of the result's report codes, as the query page shows them: the names of the
// query's form and period under the session's level. None without a form; false when a read fails.
bool ReadUnitNames(const std::string& userId, const std::string& formulaNum, const std::string& type,
                   const RowList& rows, std::map<std::string, std::string>& names) {
    std::string saved, formCode, period, formId;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell("select ORIGIN_FORMULA from QUERY_FORMULA_LOGIN where " +
                                         BuildSavedQueryKey(userId, formulaNum, type),
                                     saved, found))
        return false;
    ReadQueryScope(saved, type, formCode, period);
    if (formCode.empty())
        return true;
    if (!GetSysEnv().tryGetFirstCell("select FORM_ID from RE_FORM where FORM_CODE=" + QuoteSqlText(formCode),
                                     formId, found))
        return false;
    if (!found)
        return true;
    std::string codes;
    for (const StringList& row : rows)
        if (!row.empty() && !row[0].empty() && !names.contains(row[0])) {
            names[row[0]] = std::string();
            codes += (codes.empty() ? "" : ",") + QuoteJsonText(row[0]);
        }
    if (codes.empty())
        return true;
    const std::string reply =
        OtherCheckFindRptByCode("{\"form_id\":" + QuoteJsonText(formId) +
                                ",\"period\":" + QuoteJsonText(period) + ",\"rpt_code\":[" + codes + "]}");
    if (ReadJsonPathText(reply, "state#") != "1")
        return false;
    RowList pairs;
    ParseJsonRows(pairs, ReadJsonPathText(reply, "value#"));
    for (const StringList& pair : pairs)
        if (pair.size() > 1)
            names[pair[0]] = pair[1];
    return true;
}

// The declared places of each value column of a multi-report query's result: a selected expression
// that is one cell of a source form ("A[1:2,3]", "B [1:2,3]"; rows and columns by id) shows that
// cell's places; any other expression, and every column of the other queries, none (-1). False when a
// read fails.
bool ReadResultColumnPlaces(const std::string& userId, const std::string& formulaNum, const std::string& type,
                            std::vector<int>& places) {
    places.clear();
    if (type != "3")
        return true;
    std::string saved;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell("select ORIGIN_FORMULA from QUERY_FORMULA_LOGIN where " +
                                         BuildSavedQueryKey(userId, formulaNum, type),
                                     saved, found))
        return false;
    RowList sources, selects;
    ParseJsonRows(sources, ReadJsonPathText(saved, "from#"));
    ParseJsonRows(selects, ReadJsonPathText(saved, "select#"));
    static const std::regex kOneCell(
        R"(^\s*([A-Za-z_][A-Za-z0-9_]*)?\s*\[\s*(\d{1,9})\s*:\s*(\d{1,15})\s*,\s*(\d{1,15})\s*\]\s*$)");
    std::map<std::string, CCellPlaces> byAlias;
    for (const StringList& select : selects) {
        places.push_back(-1);
        std::smatch cell;
        const std::string expression =
            select.empty() ? std::string() : ReadJsonPathText(select[0], "expression#");
        if (!std::regex_match(expression, cell, kOneCell))
            continue;
        const std::string alias = cell[1].matched ? ToUpperAscii(cell[1].str()) : std::string("A");
        if (!byAlias.contains(alias))
            for (const StringList& source : sources)
                if (source.size() > 1 && ToUpperAscii(TrimAsciiSpace(source[0])) == alias) {
                    if (!byAlias[alias].ReadForFormCode(source[1]))
                        return false;
                    break;
                }
        const auto form = byAlias.find(alias);
        if (form != byAlias.end())
            places.back() = form->second.PlacesOf(std::to_string(std::stoll(cell[2].str())),
                                                  std::to_string(std::stoll(cell[3].str())),
                                                  std::to_string(std::stoll(cell[4].str())));
    }
    return true;
}

// A result line with its bare numbers of declared columns padded to their places ("2345.5" at 2 is
// "2345.50"; a number with more keeps them); quoted fields, texts and the other columns stay as the run
// wrote them.
std::string ShowLineAtPlaces(const std::string& line, const std::vector<int>& places) {
    std::string shown;
    size_t begin = 0;
    for (size_t column = 0; begin <= line.size(); ++column) {
        // The field's end: the next comma outside double quotes.
        size_t end = begin;
        bool quoted = false;
        while (end < line.size() && (quoted || line[end] != ',')) {
            if (line[end] == '"')
                quoted = !quoted;
            ++end;
        }
        const std::string field = line.substr(begin, end - begin);
        std::string atPlaces;
        if (column < places.size() && places[column] >= 0 && IsPlainNumberText(field) &&
            PadNumberTextToPlaces(field, places[column], atPlaces))
            shown += atPlaces;
        else
            shown += field;
        if (end >= line.size())
            break;
        shown += ',';
        begin = end + 1;
    }
    return shown;
}

// The path as the Parts answer it, and "file": the same file below the program folder, for a page.
std::string BuildExportReply(const std::string& path, const std::string& name) {
    return "{\"state\":\"1\",\"value\":" + QuoteJsonText(path) +
           ",\"file\":" + QuoteJsonText("temp/" + name) + "}";
}

}  // namespace

std::string QueryFindResult(const std::string& parameter) {
    std::string userId;
    if (!ReadCurrentUser(userId))
        return BuildFailureReply(kFindFailed);
    const std::string spec = GetSysEnv().GetSpecCode();
    // Rows and saved queries meet on number and type: a number saved under two types shows each
    // query's own rows once. The report code comes last, so that a page asking for no fields reads
    // the first four where they always stood.
    const std::string view =
        "(select t1.FORMULA_NUM FORMULA_NUM,t1.ROW_NUM ROW_NUM,t1.DATA DATA,t2.FORMULA_TYPE FORMULA_TYPE,"
        "t1.RPT_CODE RPT_CODE from " +
        QuoteSqlName(BuildQueryResultTableName(userId, spec)) +
        " t1,QUERY_FORMULA_LOGIN t2 where t1.FORMULA_NUM=t2.FORMULA_NUM and t1.FORMULA_TYPE=t2.FORMULA_TYPE "
        "and "
        "t2.user_id= " +
        userId + " and t2.spe_code=" + QuoteSqlText(spec) + ") ";
    ListPageTexts texts;
    texts.countFailed = kFindFailed;
    texts.topRowFailed = kFindFailed;
    texts.rowsFailed = kFindFailed;
    texts.countFromRequest = false;
    return AnswerListPage(parameter, view, {"FORMULA_NUM"}, texts);
}

std::string QueryExportResult(const std::string& parameter) {
    const std::string formulaNum = ReadJsonPathText(parameter, "formula_num#");
    const std::string typeText = ReadJsonPathText(parameter, "formula_type#");
    long long typeNumber = 0;
    std::string userId;
    // The number names the exported file: it must be one plain file name.
    if (formulaNum.empty() || !IsPlainFileName(formulaNum) || !ReadIdText(typeText, typeNumber) ||
        !ReadCurrentUser(userId))
        return BuildFailureReply(kBadParameter);
    const std::string type = std::to_string(typeNumber);
    std::string header;
    bool saved = false;
    if (!TryBuildExportHeader(userId, formulaNum, type, header, saved))
        return BuildFailureReply(kExportFailed);
    if (!saved)
        return BuildFailureReply(kNoSavedRow);
    const std::string table = BuildQueryResultTableName(userId, GetSysEnv().GetSpecCode());
    RowList rows;
    bool hasResults = false;
    if (!TryHasTableNamed(table, hasResults) ||
        (hasResults && !QueryRows("select ifnull(RPT_CODE,''),rtrim(DATA,',') from " + QuoteSqlName(table) +
                                      " where FORMULA_NUM = " + QuoteSqlText(formulaNum) +
                                      " and FORMULA_TYPE = " + type + " order by ROW_NUM",
                                  rows)))
        return BuildFailureReply(kExportFailed);
    if (rows.empty())
        return BuildFailureReply(kNoResultRows);
    // Each row names its unit by code and name before its values, as the page shows it.
    std::map<std::string, std::string> unitNames;
    std::vector<int> places;
    if (!ReadUnitNames(userId, formulaNum, type, rows, unitNames) ||
        !ReadResultColumnPlaces(userId, formulaNum, type, places))
        return BuildFailureReply(kExportFailed);
    header = std::string(kUnitColumns) + (header.empty() ? "" : ",") + header;
    const std::string folder = CGSysEnv::GetAppPath() + "/temp/";
    MakeDirectoryPath(folder);
    const std::string name = "QUERY_" + userId + "_" + formulaNum;
    const std::string base = folder + name;
    if (ReadJsonPathText(parameter, "export_type#") == "1") {
        std::string content = header;
        for (const StringList& row : rows) {
            if (!content.empty())
                content += "\r\n";
            content += QuoteCsvField(row[0]) + "," + QuoteCsvField(unitNames[row[0]]) +
                       (row[1].empty() ? "" : ",") + ShowLineAtPlaces(row[1], places);
        }
        const std::string path = base + ".txt";
        if (!GetSysEnv().WriteFileForCommit(path, "wb", ConvertWideToNarrow(content)))
            return BuildFailureReply("失败");
        return BuildExportReply(path, name + ".txt");
    }
    RowList grid;
    grid.reserve(rows.size() + 1);
    StringList names;
    SplitByComma(header, names);
    grid.push_back(names);
    // A value the run wrote between quotes is a text ("1.10" stays "1.10"); a bare one a number.
    std::vector<std::vector<bool>> texts(1);
    std::vector<bool> quoted;
    for (const StringList& row : rows) {
        if (grid.size() >= static_cast<size_t>(kMaxExcelTableRows))
            return BuildFailureReply(kTooManyRows);
        StringList values{row[0], unitNames[row[0]]};
        for (std::string& value : ParseCsvLine(row[1], &quoted))
            values.push_back(std::move(value));
        quoted.insert(quoted.begin(), 2, false);
        texts.push_back(std::move(quoted));
        grid.push_back(std::move(values));
    }
    // The writer takes its width from the first row: a header shorter than the rows must not cut them.
    size_t width = 0;
    for (const StringList& row : grid)
        width = std::max(width, row.size());
    grid[0].resize(width);
    const std::string path = base + ".xlsx";
    GetSysEnv().ReDeleteTempPathOrFile(path, 0);
    // The workbook takes its name with the commit, so a failed command leaves the earlier file.
    // Behind the unit's code and name, each value column with its declared places.
    places.insert(places.begin(), 2, -1);
    if (!ExportQueryResultToExcel(grid, path, 2, texts, places))
        return BuildFailureReply(kExportFailed);
    return BuildExportReply(path, name + ".xlsx");
}
