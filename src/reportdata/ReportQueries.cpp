#include "reportdata/ReportQueries.h"

#include <cstdlib>

#include "db/SelectBuilders.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"

bool QueryRows(const std::string& sql, RowList& rows) {
    rows.clear();
    try {
        CppSQLite3Table table = GetSysEnv().connection.LoadTable(sql);
        for (int r = 0; r < table.GetRowCountOrZero(); ++r) {
            table.SelectRow(r);
            StringList row;
            for (int c = 0; c < table.GetColumnCount(); ++c)
                row.push_back(table.GetCellText(c));
            rows.push_back(std::move(row));
        }
        return true;
    } catch (const CppSQLite3Exception&) {
        rows.clear();
        return false;
    }
}

std::string AnswerListPage(const std::string& request, const std::string& source, const StringList& quoted,
                           const ListPageTexts& texts,
                           const std::function<std::string(const std::string&)>& rowsOfPage) {
    const std::string isper = ReadJsonPathText(request, "isper#");
    std::string topRow = ReadJsonPathText(request, "topRow#");
    std::optional<std::string> page;
    std::string count;
    const bool counted = !isper.empty() && isper != "2";
    // A source that cannot be read fails as its first statement would.
    StringList columns;
    if (!ReadListColumns(source, columns))
        return BuildFailureReply(counted            ? texts.countFailed
                                 : texts.rowsFailed ? texts.rowsFailed
                                                    : kReplyFailed);
    if (counted) {
        std::optional<std::string> countSql = BuildCountSql(request, source, quoted, columns);
        if (!countSql)
            return BuildBadParameterReply();
        bool found = false;
        if (!GetSysEnv().tryGetFirstCell(*countSql, count, found) || !found)
            return BuildFailureReply(texts.countFailed);
        page = BuildPagedSelectSql(request, source, quoted, *countSql, columns);
    } else {
        if (texts.countFromRequest)
            count = ReadJsonPathText(request, "count#");
        page = BuildSelectSql(request, source, quoted, columns);
    }
    if (!page)
        return BuildBadParameterReply();
    const std::string value = GetSysEnv().queryToJson(rowsOfPage ? rowsOfPage(*page) : *page, 8, 0);
    if (value.empty())
        return BuildFailureReply(texts.rowsFailed ? texts.rowsFailed : kReplyFailed);
    if (isper == "1") {
        const std::string percent = TrimAsciiSpace(ReadJsonPathText(request, "percent#"));
        // The percentage reaches SQL only as a plain decimal number.
        std::string rounded;
        bool found = false;
        if (!IsIntegerText(count) || !IsIntegerOrDecimalText(percent) ||
            !GetSysEnv().tryGetFirstCell("select round((" + count + ") * " + percent + ")", rounded, found) ||
            !found)
            return BuildFailureReply(texts.topRowFailed);
        topRow = std::to_string(static_cast<long long>(std::atof(rounded.c_str())));
    }
    return BuildPagedReply(value, count, topRow);
}
