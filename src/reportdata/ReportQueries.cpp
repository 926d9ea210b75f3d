#include "reportdata/ReportQueries.h"

#include "db/SelectBuilders.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"

bool QueryRows(const std::string& sql, RowList& rows) {
    return GetSysEnv().tryGetRows(sql, rows);
}

CMainReadWatch::CMainReadWatch() : failures(GetSysEnv().failureCount()) {}

bool CMainReadWatch::failed() const {
    return GetSysEnv().failureCount() != failures;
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
    // The first row goes first: a fraction that puts it beyond any whole number is refused as such,
    // before the page's own offset fails the statement.
    if (isper == "1") {
        const std::string percent = TrimAsciiSpace(ReadJsonPathText(request, "percent#"));
        // The percentage reaches SQL only as a plain decimal number.
        if (!IsIntegerText(count) || !IsIntegerOrDecimalText(percent))
            return BuildFailureReply(texts.topRowFailed);
        const EFractionRow read = ReadFractionFirstRow(GetSysEnv(), count, percent, topRow);
        if (read == EFractionRow::kRefused)
            return BuildBadParameterReply();
        if (read == EFractionRow::kFailed)
            return BuildFailureReply(texts.topRowFailed);
    }
    const std::string value = GetSysEnv().queryToJson(rowsOfPage ? rowsOfPage(*page) : *page, 8, 0);
    if (value.empty())
        return BuildFailureReply(texts.rowsFailed ? texts.rowsFailed : kReplyFailed);
    return BuildPagedReply(value, count, topRow);
}
