#include "reportdata/MgtLevelAdjust.h"

#include <cstdlib>
#include <optional>

#include "db/SelectBuilders.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/MainSubRelations.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/ReportSelection.h"
#include "periods/StorePartitions.h"
#include "reportdata/RelatedSubReports.h"
#include "reportdata/ReportListCondition.h"
#include "reportdata/ReportQueries.h"
#include "reportdata/SubFormReports.h"
#include "users/LoginCheck.h"
#include "users/RightLookups.h"
#include "util/AsciiText.h"
#include "util/FileIo.h"
#include "util/Files.h"
#include "util/TextRecords.h"
#include "util/JsonText.h"
#include "util/Time.h"

namespace {

constexpr const char* kImportFailed = "导入失败";
constexpr const char* kNoCurrentPeriod = "当前表式未设置当前报告期";
constexpr const char* kNothingUploaded = "请先导入管理级别调整文件";

// The user's work table, or the empty text when the session has no integer user
// id.
std::string AdjustTable() {
    const std::string user = GetSysEnv().GetCurrentUserID();
    return IsIntegerText(user) ? "ADJUST_DATA_IMP_" + user : std::string();
}

std::string StripTrailing(std::string text, const std::string& characters) {
    while (!text.empty() && characters.find(text.back()) != std::string::npos)
        text.pop_back();
    return text;
}

// The rows' first cells joined, each row a piece of an error text.
std::string JoinFirstCells(const RowList& rows) {
    std::string text;
    for (const StringList& row : rows)
        text += row.empty() ? std::string() : row[0];
    return text;
}

}  // namespace

std::string ReadFormPeriod(const std::string& formId, std::string& tabTypeId, std::string& period) {
    if (!IsIdText(formId))
        return BuildFailureReply(kNoCurrentPeriod);
    return GetTabTypeAndCurPeriodOfForm("FORM_ID=" + formId, tabTypeId, period);
}

std::string DataEditUploadAdjustMgtLevel(const std::string& parameter) {
    const std::string file = ReadJsonPathText(parameter, "file#");
    const std::string table = AdjustTable();
    if (file.empty() || table.empty())
        return BuildBadParameterReply();
    CGSysEnv& db = GetSysEnv();
    if (!db.dropTable("drop table if exists " + table) ||
        db.updateDB("create table " + table + "(OLD_RPT_CODE,MGT_LEVEL)") != 0)
        return BuildFailureReply(kImportFailed);
    // Read as an editor or a spreadsheet writes it (a byte-order mark, CR LF, blanks around a field);
    // a file without a line of data adjusts nothing. Each row keeps its line's number in the file.
    const std::string wrongShape = "导入文件的格式不对，请修改后再重新导入";
    std::string text;
    const FileReadFailure read = ReadTextFileDecoded(file, text);
    if (read == FileReadFailure::kMissing)
        return BuildFailureReply("导入文件已不存在，请重新选择文件");
    if (read != FileReadFailure::kNone)
        return BuildFailureReply(kReplyFileUnreadable);
    std::vector<CTextRecord> records;
    int badLine = 0;
    if (!SplitTextRecords(text, ',', records, badLine))
        return BuildFailureReply(wrongShape + "：" + NameTextLine(badLine) + "含有空字符，不是文本");
    if (records.empty())
        return BuildFailureReply(wrongShape);
    RowList rows;
    for (const CTextRecord& record : records) {
        if (record.fields.size() != 2)
            return BuildFailureReply(wrongShape + "：" + NameTextLine(record.line) + "应为“报表编码,管理级别”两项，实有" +
                                     std::to_string(record.fields.size()) + "项");
        rows.push_back({std::to_string(record.line), record.fields[0], record.fields[1]});
    }
    if (db.compileMulDB("insert into " + table + "(rowid,OLD_RPT_CODE,MGT_LEVEL) values(?,?,?)", rows) != 0)
        return BuildFailureReply(kImportFailed);
    const StringList cleanUp = {
        "update " + table +
            " set OLD_RPT_CODE=replace(OLD_RPT_CODE, '\"', ''), "
            "MGT_LEVEL=replace(MGT_LEVEL, '\"', '')",
        "update " + table + " set OLD_RPT_CODE=upper(OLD_RPT_CODE)",
        "alter table " + table + " add OLD_MGT_LEVEL",
        "alter table " + table + " add line_num INTEGER",
        "update " + table + " set line_num=rowid",
        "create index index_" + table + " on " + table + "(OLD_RPT_CODE)",
    };
    for (const std::string& statement : cleanUp)
        if (db.updateDB(statement) != 0)
            return BuildFailureReply(kImportFailed);

    const std::string formId = TrimAsciiSpace(ReadJsonPathText(parameter, "form_id#"));
    if (formId.empty() || !IsIdText(formId))
        return BuildBadParameterReply();
    RowList form;
    if (!db.tryGetRows("select TAB_TYPE_ID,CUR_PERIOD from RE_TAB_TYPE T1, RE_FORM T2 where "
                       "T2.FORM_ID=" +
                           formId + " and T1.TAB_TYPE_CODE=T2.TAB_TYPE_CODE",
                       form))
        return BuildFailureReply(kImportFailed);
    const std::string tabTypeId = form.empty() || form[0].size() < 2 ? "" : TrimAsciiSpace(form[0][0]);
    const std::string period = form.empty() || form[0].size() < 2 ? "" : TrimAsciiSpace(form[0][1]);
    if (tabTypeId.empty() || period.empty())
        return BuildFailureReply(kNoCurrentPeriod);
    StringList codes;
    bool exclusive = false;
    if (!GetCheckedStoreCodes(tabTypeId, period, codes) ||
        !AreStoreCodesExclusive(tabTypeId, period, codes, exclusive))
        return BuildFailureReply("获取表种、当前报告期的存储区号失败");
    const std::string own =
        exclusive ? std::string()
                  : "TAB_TYPE_ID=" + QuoteSqlText(tabTypeId) + " and PERIOD=" + QuoteSqlText(period) + " and";
    for (const std::string& code : codes) {
        const std::string stored =
            "(select MGT_LEVEL from RI_" + code + " where " + own + " RPT_CODE=" + table + ".OLD_RPT_CODE)";
        if (db.updateDB("update " + table + " set OLD_MGT_LEVEL=" + stored +
                        " where exists (select 1 from RI_" + code + " where " + own + " RPT_CODE=" + table +
                        ".OLD_RPT_CODE)") != 0)
            return BuildFailureReply("获取原管理级别放至临时表失败");
    }
    return BuildSuccessReply("导入成功");
}

std::string DataEditFindAdjustMgtLevel(const std::string& parameter) {
    const std::string table = AdjustTable();
    const std::string request = ReplaceRequestMember(parameter, "condition", "[]");
    // Before the first upload there is no work table and nothing to show.
    bool uploaded = false;
    if (!table.empty() && !TryHasTableNamed(table, uploaded))
        return BuildFailureReply(ListPageTexts().countFailed);
    if (!uploaded)
        return BuildPagedReply("\"value\":[]", "0", ReadJsonPathText(request, "topRow#"));
    const std::string source = "(select OLD_RPT_CODE, MGT_LEVEL, OLD_MGT_LEVEL, line_num from " + table + ")";
    const StringList quoted = {"OLD_RPT_CODE", "OLD_MGT_LEVEL"};
    return AnswerListPage(request, source, quoted);
}

std::string CheckFormAdjustable(const std::string& formId) {
    // A guard that cannot be read refuses: it must not pass for "may modify" or "not under design".
    CGSysEnv& env = GetSysEnv();
    std::string right;
    if (!TryGetRoleFormRight(env.GetUserRoleId(), formId, "modify_right", right))
        return BuildFailureReply("您不具有当前表式的修改权");
    if (right == "0")
        return BuildFailureReply("您不具有当前表式的修改权");
    bool designed = false;
    if (!env.tryHasRow("select 1 from RE_FORM where FORM_ID=" + QuoteSqlText(formId) +
                           " and (DESIGN_STATE=-1 or DESIGN_STATE=-2)",
                       designed) ||
        designed)
        return BuildFailureReply("报表处于设计状态，不能作调整");
    return BuildSuccessReply();
}

std::string ValidateMgtLevelAdjustment(const std::string&, const std::string& tabTypeId,
                                       const std::string& period, const StringList& codes) {
    const std::string table = AdjustTable();
    const std::string level = TrimAsciiSpace(GetSysEnv().GetManagementLevelCode());
    const std::string underLevel = QuoteSqlPattern(level + "%");
    constexpr const char* kCheckFailed = "校验管理级别调整文件失败";
    RowList rows;

    // 1. codes on several lines
    std::string duplicates;
    if (!QueryRows("select OLD_RPT_CODE from " + table + " group by OLD_RPT_CODE having count(*)>1 ", rows))
        return BuildFailureReply(kCheckFailed);
    for (const StringList& code : RowList(rows)) {
        RowList lines;
        if (!QueryRows("select '第'||line_num||'行,' from " + table +
                           " where OLD_RPT_CODE=" + QuoteSqlText(code[0]) + " order by line_num",
                       lines))
            return BuildFailureReply(kCheckFailed);
        duplicates =
            StripTrailing(duplicates + JoinFirstCells(lines), ",") + "报表编码" + code[0] + "重复,\n";
    }
    // 2. levels missing from the tree
    std::string missingLevels;
    std::string badLines;
    if (!QueryRows("select "
                   "'第'||line_num||'行管理级别'||MGT_LEVEL||'不存在,\n',line_"
                   "num from " +
                       table +
                       " where not exists (select 1 from IN_INDICATOR where "
                       "ISET_CODE='MGT_LEVEL' and CODE=" +
                       table + ".MGT_LEVEL) order by line_num",
                   rows))
        return BuildFailureReply(kCheckFailed);
    for (const StringList& row : rows) {
        missingLevels += row[0];
        badLines += row[1] + ",";
    }
    badLines = StripTrailing(badLines, ",");
    // 3. codes no report of the type and period has
    std::string stored;
    for (const std::string& code : codes)
        stored += std::string(stored.empty() ? "" : " UNION ALL") + " select RPT_CODE from RI_" + code +
                  " where TAB_TYPE_ID=" + QuoteSqlText(tabTypeId) + " and PERIOD=" + QuoteSqlText(period);
    if (!QueryRows("select '第'||line_num||'行报表编码'||OLD_RPT_CODE||'不存在,\n' "
                   "from " +
                       table + " where not exists (select 1 from (" + stored + ") where RPT_CODE=" + table +
                       ".OLD_RPT_CODE) order by line_num",
                   rows))
        return BuildFailureReply(kCheckFailed);
    const std::string missingCodes = JoinFirstCells(rows);
    // 4. new levels outside the user's subtree
    if (!QueryRows("select '第'||line_num||'行,' from " + table + " where MGT_LEVEL not like " + underLevel +
                       " and line_num not in (" + badLines + ") order by line_num",
                   rows))
        return BuildFailureReply(kCheckFailed);
    const std::string outsideTargets =
        rows.empty() ? std::string()
                     : StripTrailing(JoinFirstCells(rows), ",") + "目标管理级别不在当前角色管理级别之下,\n";
    // 5. stored levels outside the user's subtree
    if (!QueryRows("select '第'||line_num||'行,' from " + table + " where OLD_MGT_LEVEL not like " +
                       underLevel + " order by line_num",
                   rows))
        return BuildFailureReply(kCheckFailed);
    const std::string outsideStored = rows.empty() ? std::string()
                                                   : StripTrailing(JoinFirstCells(rows), ",") +
                                                         "报表编码原管理级别不在当前角色管理级别之下,\n";

    const std::string errors = duplicates + missingLevels + missingCodes + outsideTargets + outsideStored;
    if (errors.empty())
        return BuildSuccessReply();
    const std::string folder = ToSlashFolder(CGSysEnv::GetAppPath()) + "/temp";
    const std::string path = folder + "/AdjustMgtLevel_ERR_" + std::to_string(GetCurrentTimeMs()) + ".txt";
    GetSysEnv().ReDeleteTempPathOrFile(path, 0);
    // The folder may be missing, and an error file that was not written must not
    // be announced.
    if (!MakeDirectoryPath(folder) || WriteNarrowTextFile(path, StripTrailing(errors, ",\n")) != 1)
        return BuildFailureReply("生成文件" + path + "失败");
    return BuildSuccessReplyJson("{\"success\":0,\"error_file\":" + QuoteJsonText(path) + "}");
}

std::string ApplyMgtLevelAdjustment(const std::string&, const std::string& tabTypeId,
                                    const std::string& period, const StringList& codes) {
    const std::string table = AdjustTable();
    const std::string ownReports =
        "T1.TAB_TYPE_ID=" + QuoteSqlText(tabTypeId) + " and T1.PERIOD=" + QuoteSqlText(period);
    CGSysEnv& db = GetSysEnv();
    for (const std::string& code : codes) {
        const std::string cells = "DA_" + code + "_CCHAR";
        const std::string match = " from RI_" + code + " T1, " + table + " T2 where " + ownReports +
                                  " and T1.RPT_CODE=T2.OLD_RPT_CODE and T1.VID=" + cells + ".VID";
        if (db.updateDB("update " + cells + " set VAL=(select T2.MGT_LEVEL" + match +
                        ") where sid=0 and xid=0 and yid=4 and exists (select 1" + match + ")") != 0)
            return BuildFailureReply("调整数据存储表中的管理级别失败");
    }
    const std::string stamp = std::to_string(GetCurrentTimeMs());
    for (const std::string& code : codes) {
        const std::string index = "RI_" + code;
        if (db.updateDB("update " + index + " set MGT_LEVEL=(select MGT_LEVEL from " + table +
                        " where OLD_RPT_CODE=" + index + ".RPT_CODE),LAST_MODIFY=" + QuoteSqlText(stamp) +
                        " where TAB_TYPE_ID=" + QuoteSqlText(tabTypeId) +
                        " and PERIOD=" + QuoteSqlText(period) + " and exists (select 1 from " + table +
                        " where OLD_RPT_CODE=" + index + ".RPT_CODE)") != 0)
            return BuildFailureReply("调整索引表中的管理级别失败");
    }
    return BuildSuccessReply();
}

std::string CarryMgtLevelToSubForms(const std::string& formId) {
    const std::string table = AdjustTable();
    // A failed read must not pass for "no level": the sub reports would keep their old levels.
    RowList levels;
    if (!GetSysEnv().tryGetRows("select distinct MGT_LEVEL from " + table, levels))
        return BuildFailureReply("递归查找当前表式的附表失败:获取调整后的管理级别失败");
    std::string formCode;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell("select FORM_CODE from RE_FORM where FORM_ID=" + formId, formCode,
                                     found) ||
        !found)
        return BuildFailureReply("获取报表编码失败");
    for (const StringList& level : levels) {
        const std::string value = level.empty() ? std::string() : level[0];
        std::vector<RelatedSubRptRow> entries;
        std::string message;
        if (!CollectRelatedSubRpts(
                formCode, "select OLD_RPT_CODE from " + table + " where MGT_LEVEL=" + QuoteSqlText(value),
                entries, 0, message))
            return BuildFailureReply("递归查找当前表式的附表失败:" + message);
        for (const RelatedSubRptRow& entry : entries) {
            if (TrimAsciiSpace(entry.curPeriod).empty())
                continue;
            const std::string reply = UpdateSubFormReports(entry.tabTypeId, TrimAsciiSpace(entry.curPeriod),
                                                           entry.rptCodes, "0,0,4,CCHAR", value, false);
            if (reply != BuildSuccessReply())
                return reply;
        }
    }
    return BuildSuccessReply();
}

std::string DataEditAdjustMgtLevel(const std::string& parameter) {
    const std::string formId = TrimAsciiSpace(ReadJsonPathText(parameter, "form_id#"));
    if (formId.empty() || !IsIdText(formId))
        return BuildBadParameterReply();
    bool initialized = false;
    if (!TryIsMgtLevelInitialized(initialized))
        return BuildFailureReply();
    if (!initialized)
        return BuildFailureReply("管理级别没有初始化，不能作调整。请先初始化管理级别！");
    std::string reply = CheckFormAdjustable(formId);
    if (reply != BuildSuccessReply())
        return reply;
    std::string tabTypeId;
    std::string period;
    reply = ReadFormPeriod(formId, tabTypeId, period);
    if (reply != BuildSuccessReply())
        return reply;
    StringList codes;
    if (!GetCheckedStoreCodes(tabTypeId, period, codes))
        return BuildFailureReply("获取存储区号失败");
    const std::string table = AdjustTable();
    bool uploaded = false;
    if (!table.empty() && !TryHasTableNamed(table, uploaded))
        return BuildFailureReply();
    if (!uploaded)
        return BuildFailureReply(kNothingUploaded);
    for (auto step : {ValidateMgtLevelAdjustment, ApplyMgtLevelAdjustment}) {
        reply = step(formId, tabTypeId, period, codes);
        if (reply != BuildSuccessReply())
            return reply;
    }
    reply = CarryMgtLevelToSubForms(formId);
    if (reply != BuildSuccessReply())
        return reply;
    return BuildSuccessReplyJson("{\"success\":1,\"error_file\":\"\"}");
}

std::string DataEditCleanImportTempFile(const std::string&) {
    GetSysEnv().DeleteTempPathOrFile();
    return BuildSuccessReply("成功");
}
