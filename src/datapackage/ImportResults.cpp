/*
 * Turns what an import left in the database into replies for the page: counts by kind of finding,
 * sample lines, a text file of findings, and full reports in prose. A request names a task by
 * "task_id#" and, for one form, "order#". FindForm resolves the pair to the keyid that the finding
 * tables share, while ReadTask fetches the task row, whose DESC_GUIDE JSON carries the run's own
 * figures. Import reports of file type 5 go form by form through SampleQuery; the others are
 * written from the T_Err_ tables by the three Build functions. Report texts hold line breaks as
 * the two characters backslash and n until ReportReply makes the final JSON.
 */
#include "datapackage/ImportResults.h"

#include "datapackage/PackageImportSteps.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/MainSubRelations.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/StorePartitions.h"
#include "util/AsciiText.h"
#include "util/Files.h"
#include "util/JsonText.h"
#include "util/NumberText.h"

namespace {

const int kSampleRows = 200;
// The failure report's opening, before the findings that say why.
constexpr const char* kNothingImported = "本次导入数据不成功，";
// Appended to the sample statements, hence the leading space. Counts are taken without it, so a
// report may state 350 findings and list 200.
const std::string kLimit = " limit " + std::to_string(kSampleRows);

CGSysEnv& Env() {
    return GetSysEnv();
}

// Each read below answers false when its statement fails: the report or list it serves then fails,
// never shows as one with nothing to tell.

// The first cell, "" without a row.
bool FirstCell(const std::string& sql, std::string& cell) {
    // `found` is not passed on, so a caller cannot tell a missing row from an empty cell.
    bool found = false;
    return Env().tryGetFirstCell(sql, cell, found);
}

bool Count(const std::string& sql, long long& count) {
    if (!Env().tryGetCount(sql, count))
        return false;
    // Callers add counts up and test them against 0, so a negative one is brought to 0 here.
    if (count < 0)
        count = 0;
    return true;
}

// Keeps the first column of the result, so a statement run through here must have its text there.
// A row without cells still gives an empty line, which keeps lines and rows equal in number.
bool Lines(const std::string& sql, StringList& lines) {
    RowList rows;
    if (!Env().tryGetRows(sql, rows))
        return false;
    lines.clear();
    for (const StringList& row : rows)
        lines.push_back(row.empty() ? std::string() : row[0]);
    return true;
}

std::string ErrorTable(const std::string& taskId, const std::string& formCode) {
    // Task 12 and form B01 give T_PriUni_Err_12_B01. The single-table reports further down use the
    // same prefix with the task id alone, which is a different table.
    return QuoteSqlName("T_PriUni_Err_" + taskId + "_" + formCode);
}

// Whether the table a quoted name (QuoteSqlName) stands for exists: a missing finding table counts as empty.
bool HasTable(const std::string& quoted, bool& has) {
    std::string name;
    // Drops the outer backticks and turns each doubled one inside back into one: `a``b` gives a`b,
    // since after the first inner backtick is copied the second is stepped over. Writing the bound
    // as i + 1 < size() keeps an empty name from wrapping below zero.
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
        name += quoted[i];
        if (quoted[i] == '`')
            ++i;
    }
    return TryHasTableNamed(name, has);
}

// The rows of the count of a finding table, 0 when it does not exist.
bool CountIfTable(const std::string& quoted, const std::string& condition, long long& count) {
    bool has = false;
    count = 0;
    // The count runs just when the table exists, because a select on a missing table would fail
    // and take the whole report with it. `condition` follows the name directly and so must start
    // with a space.
    return HasTable(quoted, has) &&
           (!has || Count("SELECT count(*) as count FROM " + quoted + condition, count));
}

// The form's validation row: keyid and FORM_CODE. False too for a bad parameter or no row: either
// fails the command with its own text.
bool FindForm(const std::string& parameter, std::string& taskId, std::string& order, std::string& keyId,
              std::string& formCode, std::string* period = nullptr) {
    // Both ids are later put into statements, table names and a file name without quotes, so
    // nothing may use them before these reads succeed.
    if (!ReadJsonId(parameter, "task_id#", taskId) || !ReadJsonId(parameter, "order#", order))
        return false;
    RowList rows;
    // The keyid must be an integer because callers append it to SQL unquoted and pass it through
    // atoll. If several rows match, the first is used.
    if (!Env().tryGetRows("select keyid,form_code,period from ex_tabs_validate where task_id=" + taskId +
                              " and package_index=" + order,
                          rows) ||
        rows.empty() || rows[0].size() < 3 || !IsIntegerText(rows[0][0]))
        return false;
    keyId = rows[0][0];
    formCode = rows[0][1];
    if (period)
        *period = rows[0][2];
    return true;
}

// The sample statement of a finding kind ("" for none); false when it cannot be made.
// Why the indicator check refused a cell, by its checkout type.
const char* const kRefusedCellReason =
    "(case t.checkout_type when 4 then '数据值与单元格的类型不符' else '不是本表式的指标' end)";

// The refused cells of the form as the user knows them (report, row, column, value as typed, reason);
// `sql` empty for a task an earlier build imported, which kept them by ids alone. False when that
// cannot be read.
bool NamedCellsQuery(const std::string& taskId, const std::string& keyId, std::string& sql) {
    sql.clear();
    const std::string table = QuoteSqlName(NamedCellsTable(taskId));
    bool has = false, rows = false;
    // A table that exists but has no rows for this keyid also leaves `sql` empty, so the caller
    // falls back to the plain ids in that case too.
    if (!HasTable(table, has) ||
        (has && !Env().tryHasRow("select 1 from " + table + " where KEYID=" + keyId + " limit 1", rows)))
        return false;
    // In SQL a null joined with || makes the whole text null, so each column has its own ifnull. A
    // blank UNIT_NAME becomes null through nullif, which takes the space before it along: code A1
    // with a blank unit reads [报表=A1，行=…
    if (rows)
        sql = "select '[报表='||ifnull(RPT_CODE,'')||ifnull(' '||nullif(trim(UNIT_NAME),''),'')||'，行='||"
              "ifnull(ROW_NAME,'')||'，列='||ifnull(COL_NAME,'')||'，数据值='||ifnull(VAL,'')||'，原因='||"
              "ifnull(REASON,'')||']' info from " +
              table + " where KEYID=" + keyId + " order by rowid" + kLimit;
    return true;
}

// What to do about the refused cells of the form, in `advice` (lines of the report after the first's
// prefix): a value beyond the precision of a real is the sender's to mend, any other refusal comes from
// rules that differ. False when that cannot be read.
bool AdviseOnRefusedCells(const std::string& taskId, const std::string& keyId, std::string& advice) {
    long long all = 0, beyond = 0;
    const std::string table = QuoteSqlName(NamedCellsTable(taskId));
    bool has = false;
    if (!Count("select count(*) from EX_TABS_VALIDATE_IN where KEYID=" + keyId, all) || !HasTable(table, has) ||
        (has && !Count("select count(*) from " + table + " where KEYID=" + keyId +
                           " and REASON=" + QuoteSqlText(DescribeBeyondPrecision()),
                       beyond)))
        return false;
    StringList lines;
    // Both lines can appear. With 7 refused cells, 2 of them beyond precision, 7 > 2 adds the line
    // about differing rules and 2 > 0 adds the one about precision. Without the named table
    // `beyond` stays 0, so refusals are put down to the rules.
    if (all > beyond)
        lines.push_back("数据包与本系统的制度不一致时会有这些单元格：" + std::string(kImportNewRules) + "。");
    if (beyond > 0)
        lines.push_back("超出精度的" + std::to_string(beyond) +
                        "个单元格没有导入：请报送方核对这些数值，改正后重新导出数据包。");
    // The two spaces after the break match the prefix the caller puts before the first line, so
    // the lines align in the report.
    advice = JoinTexts(lines, "\\n  ");
    return true;
}

// Kinds 1 to 5 are the numbers DataImportFindValRes puts beside its counts. True with an empty
// `sql` means there is nothing to list, so callers must test for that before running the
// statement. keyId and taskId go in unquoted and must already be plain numbers.
bool SampleQuery(int kind, const std::string& keyId, const std::string& taskId, const std::string& formCode,
                 const std::string& period, std::string& sql) {
    sql.clear();
    switch (kind) {
        case 1:
            // The readable cells are preferred; the statement by ids below serves when
            // NamedCellsQuery leaves `sql` empty.
            if (!NamedCellsQuery(taskId, keyId, sql))
                return false;
            if (!sql.empty())
                return true;
            sql =
                "select  '[子表='||t.sid||'，主栏='||t.x_id ||'，宾栏='||t.y_id||'，数据值='||t.val||'，原因='||" +
                std::string(kRefusedCellReason) +
                "||']' info from "
                "ex_tabs_validate_in t where KEYID=" +
                keyId + kLimit;
            return true;
        case 2:
            // The left join keeps reports whose level is not in us_mgt_level. Their level name is
            // null, which makes the first text null, and ifnull then shows the level's code:
            // [A1][3] instead of [A1] with a name.
            sql =
                "select "
                "ifnull('['||rpt_code||']['||tt.mgt_level_name||']','['||rpt_code||']['||mgt_level||']') "
                "info "
                "from ex_tabs_val_mgtlevel t  left join us_mgt_level tt on tt.mgt_level_code = t.mgt_level "
                "where KEYID=" +
                keyId + kLimit;
            return true;
        case 3:
            // Both halves read the same table and meet on the report code, so the level in the
            // file and the level in the system stand on one line: "  文件：A1(2)  系统：A1(3)". The
            // lines bring their own two leading spaces.
            sql =
                "select tfile.info || tdb.info from (select "
                "'  文件：'||t.rpt_code||'('||t.mgt_level_file||')' "
                "info,rpt_code tcode from ex_tabs_val_rptcode t where KEYID=" +
                keyId +
                ") tfile ,(select '  系统：'||t.rpt_code||'('||t.mgt_level_db||')' info,rpt_code "
                "tcode from "
                "ex_tabs_val_rptcode t where KEYID=" +
                keyId + ") tdb where tdb.tcode=tfile.tcode" + kLimit;
            return true;
        case 4:
            if (!BuildReportedReportsQuery(std::atoll(keyId.c_str()), formCode, period, sql))
                return false;
            sql += kLimit;
            return true;
        case 5: {
            bool has = false;
            // The table is looked for first, as selecting from a missing one would fail; without
            // it `sql` stays empty and the call still succeeds.
            if (!HasTable(ErrorTable(taskId, formCode), has))
                return false;
            if (has)
                sql = " select rpt_code||'(' || mgt_level || ')' as info from " +
                      ErrorTable(taskId, formCode) + kLimit;
            return true;
        }
        // An unknown kind succeeds with no statement, so DataImportFindValInfo answers it with an
        // empty list.
        default:
            return true;
    }
}

// A missing key and an empty value both come back as "". Callers that pass the result to atoll
// thus get 0 for either.
std::string ReadKey(const std::string& document, const std::string& path) {
    std::string value;
    return GetJsonPathValue(value, path, document, 1) ? value : std::string();
}

// The prefix goes before each line, the separator between lines and not after the last: a and b
// with two spaces and \n give "  a\n  b".
std::string JoinLines(const StringList& lines, const std::string& prefix, const std::string& separator) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i)
        text += (i ? separator : "") + prefix + lines[i];
    return text;
}

// ---- single-table import texts ----

bool CountImportErrors(const std::string& taskId, int kind, long long& count) {
    // Kind 1, duplicate codes, has a table of its own; the other kinds share T_Err_ and are told
    // apart by ERR_TYPE. ListImportErrors below splits them the same way, and the two must stay in
    // step.
    if (kind == 1)
        return CountIfTable(QuoteSqlName("T_Err_Recode_" + taskId), "", count);
    return CountIfTable(QuoteSqlName("T_Err_" + taskId), " WHERE  ERR_TYPE =" + std::to_string(kind) + " ",
                        count);
}

bool ListImportErrors(const std::string& taskId, int kind, std::string& list) {
    list.clear();
    bool has = false;
    RowList rows;
    if (kind == 1) {
        const std::string table = QuoteSqlName("T_Err_Recode_" + taskId);
        if (!HasTable(table, has) ||
            (has && !Env().tryGetRows("SELECT CONTENT_FILE,CONTENT_DB FROM " + table + kLimit, rows)))
            return false;
        for (const StringList& row : rows)
            if (row.size() >= 2)
                list += row[1].empty() ? "   文件：" + row[0] + "\\n"
                                       : "   文件：" + row[0] + "\t\t系统：" + row[1] + "\\n";
        return true;
    }
    const std::string table = QuoteSqlName("T_Err_" + taskId);
    if (!HasTable(table, has) ||
        (has && !Env().tryGetRows("SELECT ERR_CONTENT,ERR_INFO FROM " + table +
                                      " WHERE  ERR_TYPE =" + std::to_string(kind) + kLimit,
                                  rows)))
        return false;
    for (const StringList& row : rows) {
        if (row.size() < 2)
            continue;
        const std::string& content = row[0];
        // Cuts at the first space, or at the first comma when there is no space or the content
        // starts with one. "A1 2" is cut at 1 and gives "A1". With no usable separator, or a comma
        // at position 0, the content stays whole.
        size_t split = content.find(' ');
        if (split == std::string::npos || split == 0)
            split = content.find(',');
        const bool hasSplit = split != std::string::npos && split >= 1;
        std::string text;
        // Kind 5 shows ERR_INFO and what follows the separator; the other kinds show what stands
        // before it. Content "12 ab" with info "x" gives x, two tabs, ab.
        if (kind == 5) {
            text = row[1] + "\t\t" + (hasSplit ? content.substr(split + 1) : content);
            std::string escaped;
            // A quote becomes the pair \" that ReportReply lets through. A backslash of the data
            // standing before a quote survives as well: \" turns into \\" here, and ReportReply
            // makes \\\" of it.
            for (char c : text)
                escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
            text = escaped;
        } else {
            text = hasSplit ? content.substr(0, split) : content;
        }
        list += text + "   \\n";
    }
    return true;
}

bool ListMainFormFailures(const std::string& table, std::string& list) {
    // The table is read without testing that it exists, so callers must first have counted more
    // than 0 rows through CountIfTable. `distinct` names a report once however many rows it has,
    // and no sample limit applies.
    StringList lines;
    if (!Lines("SELECT distinct rpt_code ||'(' || mgt_level || ')' INFO FROM " + table, lines))
        return false;
    list.clear();
    for (const std::string& line : lines)
        list += line + "   \\n";
    return true;
}

bool ReadOptions(const std::string& guide, std::string& repeat, std::string& affirm, std::string& vform) {
    std::string option;
    if (!GetJsonPathValue(option, "Guide#RunArg#option#", guide, 1) ||
        !GetJsonPathValue(vform, "vform_code#", guide, 1) ||
        !GetJsonPathValue(repeat, "repeat#setting#", option, 1))
        return false;
    // `affirm` is optional here, so a guide without it still passes; the failure report, whose
    // wording depends on it, asks for it again itself.
    GetJsonPathValue(affirm, "affirm#", option, 1);
    return true;
}

// The reports a single-table import refused, for the page's table: [kind, reason, content] rows, the
// content beginning with the report's code; the main/sub rule's refusals as kind "main". False when a
// read fails.
bool ListRefusedReports(const std::string& taskId, const std::string& vform, std::string& json) {
    // The limit holds for each of the two tables, so the page can receive up to 10000 rows.
    const int kMaxRows = 5000;
    bool has = false;
    RowList rows, mainRows;
    const std::string errors = QuoteSqlName("T_Err_" + taskId);
    if (!HasTable(errors, has) ||
        (has && !Env().tryGetRows("SELECT ERR_TYPE,ERR_INFO,ERR_CONTENT FROM " + errors +
                                      " order by rowid limit " + std::to_string(kMaxRows),
                                  rows)))
        return false;
    const std::string mainFailures = QuoteSqlName("T_PriUni_Err_" + taskId);
    // The literal 'main' and the composed reason give these rows the same three columns as those
    // of T_Err_, so both can be written by one loop. Without ifnull a missing level would turn the
    // report's code into null as well.
    if (!HasTable(mainFailures, has) ||
        (has && !Env().tryGetRows("SELECT 'main','主表' || " + QuoteSqlText(vform) +
                                      " || '验证未通过', rpt_code || ' ' || ifnull(mgt_level,'') FROM " +
                                      mainFailures + " order by rowid limit " + std::to_string(kMaxRows),
                                  mainRows)))
        return false;
    rows.insert(rows.end(), mainRows.begin(), mainRows.end());
    json = "[";
    for (const StringList& row : rows) {
        if (row.size() < 3)
            continue;
        // The text starts as "[", so a length above 1 means a row has been written and a comma is
        // due. Unlike a test on the row's index, this holds when the first rows are skipped as too
        // short.
        json += (json.size() > 1 ? ",[" : "[") + QuoteJsonText(row[0]) + "," + QuoteJsonText(row[1]) + "," +
                QuoteJsonText(row[2]) + "]";
    }
    json += "]";
    return true;
}

// The report texts of a single-table import ("" when the guide lacks its options); false when a read
// fails.
bool BuildImportSuccessReport(const std::string& guide, const std::string& taskId, std::string& text) {
    std::string repeat, affirm, vform;
    text.clear();
    // Missing options are no failure: `text` stays empty and the caller reports without these
    // lines. With options present it holds at least a line break.
    if (!ReadOptions(guide, repeat, affirm, vform))
        return true;
    const long long imported = std::atoll(ReadKey(guide, "impnum#").c_str());
    long long duplicates = 0;
    std::string listed;
    if (!CountImportErrors(taskId, 1, duplicates))
        return false;
    // "2" is the setting under which duplicates are imported with a mark, so they are listed here
    // as part of the success. Under other settings they do not appear.
    if (repeat == "2" && imported > 0 && duplicates > 0) {
        if (!ListImportErrors(taskId, 1, listed))
            return false;
        text += "\\n成功导入数据共计" + std::to_string(imported) + "张报表，其中：含有重码报表" +
                std::to_string(duplicates) + "张。\\n已导入系统的重码报表：\\n" + listed + " \\n";
    }
    text += "\\n";
    return true;
}

bool BuildImportFailureReport(const std::string& guide, const std::string& taskId, std::string& text) {
    std::string repeat, affirm, vform, option;
    text.clear();
    // ReadOptions does not insist on "affirm#", so it is read again here as a required value. If
    // anything is missing, `text` stays empty and the caller shows the task's own message in its
    // place.
    if (!ReadOptions(guide, repeat, affirm, vform) ||
        !GetJsonPathValue(option, "Guide#RunArg#option#", guide, 1) ||
        !GetJsonPathValue(affirm, "affirm#", option, 1))
        return true;
    // The index is the error kind, so l[2] holds the lines of kind 2 and l[0] stays unused.
    std::string l[6];
    for (int k = 1; k <= 5; ++k)
        if (!ListImportErrors(taskId, k, l[k]))
            return false;
    const std::string table = QuoteSqlName("T_PriUni_Err_" + taskId);
    long long m = 0;
    std::string mainFailures;
    // The list is read just when the count is above 0, which also keeps the select away from a
    // table that does not exist.
    if (!CountIfTable(table, "", m) || (m > 0 && !ListMainFormFailures(table, mainFailures)))
        return false;
    // DataImportViewImportInfo compares the result with exactly this opening to learn that no
    // finding followed. Text added here without a condition would break that test.
    text = kNothingImported;
    if (!l[2].empty())
        text += std::string(" 因为该导入文件中所含报表已经在系统中全部上报。或部分已上报，\\n") +
                (affirm == "0"
                     ? " 但在导入设置时“发现报表已被锁定（已上报）”选项中，选择了“中止导入”的处理方式。\\n"
                     : " 但在导入设置时“发现报表已被锁定（已上报）”选项中，选择了“自动过滤不符合项后继续导入”"
                       "的处理方式。\\n") +
                "\\n锁定报表：" + l[2];
    if (!l[5].empty())
        text +=
            // The rows are named one by one: the file as a whole was read.
            "因为导入的数据文件中有记录行含有非法字符，请根据下面的提示修改。\\n\\n含有非法字符的记录行：" +
            l[5];
    if (!l[1].empty()) {
        // Puts the repeat setting into words: "0" stops the import, "1" filters and goes on, and
        // any other value reads as adding a duplicate mark.
        const std::string how = repeat == "0"   ? "中止导入"
                                : repeat == "1" ? "自动过滤不符合项后继续导入"
                                                : "自动添加重码标记后继续导入";
        text +=
            "因为该导入文件中所含有报表与系统中已存在报表有重码，并在导入设置时“发现重码”选项中，选择了“" +
            how + "”的处理方式。\\n\\n重码报表：\\n" + l[1];
    }
    if (!l[3].empty())
        text +=
            "因为导入的数据文件中自身含有重复编码，请根据下面的提示修改。\\n "
            "\\n导入数据文件中的重复编码为：\\n" +
            l[3] + " \r\n";
    if (!l[4].empty())
        text +=
            "因为导入的数据文件中含有管理级别不在范围内的记录，请根据下面的提示修改。\\n\\n管理级别不在范围内"
            "的记录：\\n" +
            l[4] + "\\n";
    if (m > 0)
        text += "因为导入的数据文件中有报表不能通过主表" + vform + "验证。\\n   主表" + vform +
                "验证未通过：" + mainFailures + "\\n";
    return true;
}

bool BuildImportPartialReport(const std::string& guide, const std::string& taskId, std::string& text) {
    std::string repeat, affirm, vform;
    text.clear();
    if (!ReadOptions(guide, repeat, affirm, vform))
        return true;
    const long long n = std::atoll(ReadKey(guide, "impnum#").c_str());
    // Below 2 means duplicates were left out, 2 that they were imported with a mark. Text that is
    // no number reads as 0 and so counts as left out.
    const long long r = std::atoll(repeat.c_str());
    long long c1 = 0, c2 = 0, c4 = 0, c5 = 0, c7 = 0, m = 0;
    const std::string table = QuoteSqlName("T_PriUni_Err_" + taskId);
    if (!CountImportErrors(taskId, 1, c1) || !CountImportErrors(taskId, 2, c2) ||
        !CountImportErrors(taskId, 4, c4) || !CountImportErrors(taskId, 5, c5) ||
        !CountImportErrors(taskId, 7, c7) || !CountIfTable(table, "", m))
        return false;
    // Each list the report shows, read before any of it is written.
    std::string l1, l2, l4, l5, l7, mainFailures;
    // A list is read just for counts above 0. For the main form check this is also what keeps the
    // select off a missing table.
    if ((c5 > 0 && !ListImportErrors(taskId, 5, l5)) || (c2 > 0 && !ListImportErrors(taskId, 2, l2)) ||
        (c4 > 0 && !ListImportErrors(taskId, 4, l4)) ||
        (m > 0 && !ListMainFormFailures(table, mainFailures)) ||
        (c7 > 0 && !ListImportErrors(taskId, 7, l7)) || (c1 > 0 && !ListImportErrors(taskId, 1, l1)))
        return false;
    // Duplicates belong to the rows left out just when the setting is below 2. With m=1, c7=0,
    // c2=2, c5=3 and c1=4 the sum is 10 under setting 1 and 6 under setting 2.
    const long long notImported = m + c7 + c2 + c5 + (r < 2 ? c1 : 0);
    text = "本次导入数据有" + std::to_string(n) + "张正确导入，";
    // The opening sentence gives the illegal-character rows when there are some and otherwise the
    // total left out; it does not give both.
    if (c5 > 0)
        text += "有" + std::to_string(c5) + "条数据中含有的非法字符未导入，";
    else if (notImported > 0)
        text += "文件有" + std::to_string(notImported) + "行记录未导入，";
    text += "具体报告如下：\\n\\n";
    if (c5 > 0) {
        text += "\\n含有非法字符：\\n" + l5 + "\\n\\n";
        // A total above c5 means something besides illegal characters was left out. With c5=3, a
        // total of 10 announces further findings and a total of 3 does not. The heading of the
        // detailed list below uses the same test.
        if (notImported > c5)
            text += "其他未导入数据的具体报告如下：\\n";
    }
    if (c2 > 0)
        text += "其中：有" + std::to_string(c2) + "张因为该报表在系统中已经上报。\\n";
    if (m > 0)
        text += "其中：有" + std::to_string(m) + "张报表 主表" + vform + " 验证未通过。\\n";
    if (c7 > 0)
        text += "其中：有" + std::to_string(c7) + "条记录因为代码非法。\\n";
    if (c4 > 0)
        text += "其中：有" + std::to_string(c4) + "条记录因为管理级别不在范围内。\\n";
    if (c1 > 0 && r < 2)
        text += "其中：有" + std::to_string(c1) + "张因为重码。\\n";
    if (notImported > c5)
        text += "\\n未导入数据记录，详细列表：\\n";
    if (c2 > 0)
        text += "    已上报：" + l2 + "\\n";
    if (c4 > 0)
        text += "\\n管理级别不在范围内的记录：\\n" + l4 + "\\n";
    if (m > 0)
        text += "   主表" + vform + "验证未通过：" + mainFailures + "\\n";
    if (c7 > 0)
        text += "    含有非法代码记录：" + l7 + " \\n";
    if (c1 > 0 && r < 2)
        text += "重码报表：\\n" + l1 + "\\n";
    // Needs setting 2, while the duplicate lines above need a setting below 2, so the same list is
    // not shown both as refused and as imported.
    if (r == 2 && n > 0 && c1 > 0)
        text += "\\n成功导入数据共计" + std::to_string(n) + "张报表，其中：含有重码报表" +
                std::to_string(c1) + "张。\\n已导入系统的重码报表：\\n" + l1 + "\\n";
    text += "\\n";
    return true;
}

// The report text as the reply's value: it already carries its line breaks as "\n" escapes (and the
// quotes of illegal-character lines as \"), so only what JSON must not hold raw is escaped here; any
// other backslash comes from the data and stands for itself.
std::string ReportReply(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Copies the pair whole and steps over its second character, so the quote in \" is not
        // escaped once more. A backslash before other characters is doubled: \x becomes \\x. So is
        // one at the very end, where there is no next character to look at.
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == '"')) {
            out += c;
            out += text[++i];
        } else if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    // The closing brace must stay the last character: DataImportViewImportInfo inserts further
    // members right before it.
    return "{\"state\":\"1\",\"value\":\"" + out + "\"}";
}

// The task row of "task_id#"; `found` false for a bad id or no row. False when it cannot be read.
bool ReadTask(const std::string& parameter, std::string& taskId, StringList& task, bool& found) {
    // There are three outcomes: false for a failed read, true with `found` false for no such task,
    // and true with `found` set. Callers answer the first two with different texts.
    found = false;
    if (!ReadJsonId(parameter, "task_id#", taskId))
        return true;
    RowList rows;
    if (!Env().tryGetRows(
            "select FILE_TYPE,EXE_STATE,EXC_REPORT,DESC_GUIDE from EX_TASK_QUEUE  where TASK_ID=" + taskId,
            rows))
        return false;
    if (rows.empty() || rows[0].size() < 4)
        return true;
    // From here on task[0] is FILE_TYPE, task[2] EXC_REPORT and task[3] DESC_GUIDE; the size check
    // above makes these indexes valid.
    task = rows[0];
    found = true;
    return true;
}

}  // namespace

std::string DataImportFindSucImpRptSum(const std::string& parameter) {
    const std::string failed = BuildFailureReply("获取导入报表条数失败");
    std::string taskId, order, forms;
    RowList elements;
    if (!ReadJsonId(parameter, "task_id#", taskId) || !ReadJsonId(parameter, "order#", order))
        return failed;
    std::string desc;
    // FormsDesc# holds one element per form, and the first cell of an element is itself a JSON
    // text that ReadKey searches.
    if (!FirstCell(" select DESC_GUIDE from EX_TASK_QUEUE where TASK_ID=" + taskId, desc) ||
        !GetJsonPathValue(forms, "FormsDesc#", desc, 1) || !ParseJsonRows(elements, forms) ||
        elements.empty())
        return failed;
    std::string count, reason;
    // The loop does not stop at a match, so if two elements carry the same order the later one
    // decides.
    for (const StringList& element : elements)
        if (!element.empty() && ReadKey(element[0], "sSettingOrder#") == order) {
            // `count` goes into the reply without quotes, as a JSON number, which is why it must
            // pass the integer test below.
            count = ReadKey(element[0], "iImpRptCnt#");
            reason = TrimAsciiSpace(ReadKey(element[0], "sErrMsg#"));
        }
    // No form of that order: no count to give.
    if (!IsIntegerText(count))
        return failed;
    // Beside the count, why the form was not imported (empty when it was).
    return "{\"state\":\"1\",\"value\":" + count + ",\"reason\":" + QuoteJsonText(reason) + "}";
}

std::string DataImportFindValRes(const std::string& parameter) {
    const std::string failed = BuildFailureReply("获取导入报表条数失败");
    std::string taskId, order, keyId, formCode;
    if (!FindForm(parameter, taskId, order, keyId, formCode))
        return failed;
    long long c1 = 0, c2 = 0, c3 = 0, c4 = 0, c5 = 0;
    // Kind 2 counts distinct reports rather than rows: two rows for A1 count once. The statements
    // run in a different order from the reply, so each result is tied to its kind by its variable.
    if (!Count("select count(*) as count from EX_TABS_VALIDATE_IN where keyid=" + keyId, c1) ||
        !Count("select count(*) as count from EX_TABS_VAL_RPTLOCKED where keyid=" + keyId, c4) ||
        !Count(
            "select count(*) as count from (select distinct rpt_code from EX_TABS_VAL_MGTLEVEL where keyid=" +
                keyId + ")",
            c2) ||
        !Count("select count(*) as count from EX_TABS_VAL_RPTCODE where keyid=" + keyId, c3) ||
        !CountIfTable(ErrorTable(taskId, formCode), "", c5))
        return failed;
    // The kind numbers are the same ones that "type#" selects in the two functions that follow.
    return "{\"state\":\"1\",\"value\":[[\"1\"," + std::to_string(c1) + "],[\"2\"," + std::to_string(c2) +
           "],[\"3\"," + std::to_string(c3) + "],[\"4\"," + std::to_string(c4) + "],[\"5\"," + std::to_string(c5) + "]]}";
}

std::string DataImportFindValInfo(const std::string& parameter) {
    const std::string failed = BuildFailureReply("获取信息失败!");
    std::string taskId, order, keyId, formCode, period, type;
    long long kind = 0;
    if (!ReadJsonId(parameter, "type#", type) || !ReadIdText(type, kind) ||
        !FindForm(parameter, taskId, order, keyId, formCode, &period))
        return failed;
    std::string sql;
    StringList found;
    // An empty statement is skipped, and the reply then carries an empty list instead of a
    // failure.
    if (!SampleQuery(static_cast<int>(kind), keyId, taskId, formCode, period, sql) ||
        (!sql.empty() && !Lines(sql, found)))
        return failed;
    std::string lines;
    // Each line becomes an array of one cell, as table rows for the page: a and b give ["  a"],["
    // b"].
    for (const std::string& line : found)
        lines += (lines.empty() ? "[" : ",[") + QuoteJsonText("  " + line) + "]";
    return "{\"state\":\"1\",\"value\":[" + lines + "]}";
}

std::string DataImportExpValidInfo(const std::string& parameter) {
    const std::string failed = BuildFailureReply("获取信息失败!");
    std::string taskId, order, keyId, formCode, period, type;
    long long kind = 0;
    if (!ReadJsonId(parameter, "type#", type) || !ReadIdText(type, kind) ||
        !FindForm(parameter, taskId, order, keyId, formCode, &period))
        return failed;
    // Narrows a finding table to the form by task and package index. It refers to the table as T,
    // so a statement using it must give its table that alias.
    const std::string form = " JOIN  EX_TABS_VALIDATE ET ON T.KEYID=ET.KEYID AND ET.TASK_ID =" + taskId +
                             " AND ET.PACKAGE_INDEX=" + order;
    std::string sql;
    switch (kind) {
        case 1:
            if (!NamedCellsQuery(taskId, keyId, sql))
                return failed;
            if (sql.empty())
                sql = "select  '[子表='||t.sid||'，主栏='||t.x_id ||'，宾栏='||t.y_id||'，数据值='||t.val||'，原因='||" +
                      std::string(kRefusedCellReason) + "||']' info from ex_tabs_validate_in t" + form + kLimit;
            break;
        case 2:
            sql =
                "select ifnull(rpt_code||'('||tt.mgt_level_name||')',rpt_code||'('||mgt_level||')') info "
                "from "
                "ex_tabs_val_mgtlevel t  left join us_mgt_level tt on tt.mgt_level_code = t.mgt_level where "
                "KEYID=" +
                keyId + kLimit;
            break;
        case 3:
            // The union puts the file's and the system's version of a report on separate lines.
            // The limit counts those lines, so 200 of them cover about 100 reports.
            sql =
                "select * from (select t.rpt_code, '文件：'||t.rpt_code||' '||'('||t.mgt_level_file||')' "
                "info from "
                "ex_tabs_val_rptcode t" +
                form +
                " union select t.rpt_code,'系统：'||t.rpt_code||' '||'('||t.mgt_level_db||')'   info from "
                "ex_tabs_val_rptcode t" +
                form + ")" + kLimit;
            break;
        case 4:
            // The reports with their unit names, as the page lists them.
            if (!BuildReportedReportsQuery(std::atoll(keyId.c_str()), formCode, period, sql))
                return failed;
            sql += kLimit;
            break;
        case 5: {
            bool has = false;
            if (!HasTable(ErrorTable(taskId, formCode), has))
                return failed;
            // The export needs a statement to run, so a missing table is replaced by one that
            // returns no rows.
            sql = has ? " select rpt_code||'(' || mgt_level || ')' as info from " +
                            ErrorTable(taskId, formCode) + kLimit
                      : "select 1 where 0";
            break;
        }
        // SampleQuery lets an unknown kind pass as an empty list; here it fails, since there would
        // be no statement to export.
        default:
            return failed;
    }
    const std::string folder = CGSysEnv::GetAppPath() + "/Export/";
    // Task, order and kind make up the name, for example 12_3_1_IndVInfo.txt. Asking again for the
    // same findings therefore writes to the same path, and different requests do not collide.
    const std::string path = folder + taskId + "_" + order + "_" + std::to_string(kind) + "_IndVInfo.txt";
    // The file is what the page offers: a failed write must not be answered as a file.
    if (!MakeDirectoryPath(folder) ||
        Env().exportQueryToFile(sql, path, "    ", true, false, false, false) != 0)
        return failed;
    std::string quoted = QuoteJsonText(path), slashed;
    // Writes each slash as \/, which JSON reads as a plain slash. It runs on the already quoted
    // text, so the added backslashes are not themselves escaped.
    for (char c : quoted) {
        if (c == '/')
            slashed += '\\';
        slashed += c;
    }
    return "{\"state\":\"1\",\"value\":" + slashed + "}";
}

std::string DataImportViewExpInfo(const std::string& parameter) {
    const std::string none = BuildFailureReply("无");
    std::string taskId;
    StringList task;
    bool found = false;
    if (!ReadTask(parameter, taskId, task, found))
        return BuildFailureReply(kReplyFailed);
    if (!found)
        return none;
    // The run's own message comes first; the details below depend on the file type.
    std::string report = "导出信息报告\\n" + task[2];
    if (task[0] == "5") {
        std::string tabList;
        RowList forms;
        if (!GetJsonPathValue(tabList, "tabList#", task[3], 1) || !ParseJsonRows(forms, tabList) ||
            forms.empty())
            return none;
        for (const StringList& form : forms) {
            std::string values[4];
            const char* keys[4] = {"tabNum#", "tabName#", "period#", "rptCount#"};
            // A form lacking one of the four values ends the whole report with the "none" reply,
            // so no line is written with a gap. The values are stored in key order, number before
            // name, but printed name first.
            for (int i = 0; i < 4; ++i)
                if (form.empty() || !GetJsonPathValue(values[i], keys[i], form[0], 1))
                    return none;
            report += values[1] + "（" + values[0] + ",报告期：" + values[2] + "）导出：" + values[3] +
                      "条记录。\\n";
        }
        return ReportReply(report);
    }
    // Covers all forms of the task, not a single order. The three reads below take no sample
    // limit, so the size of the result is the full count and every row is listed.
    const std::string keys =
        " where keyid in (select keyid from ex_tabs_validate where task_id=" + taskId + ")";
    const std::string gap = "   ";
    RowList rows;
    if (!Env().tryGetRows("SELECT KEYID,RPT_CODE,CID_CODE,REP_NUM FROM EX_TABS_VAL_RPTCODE_FILE" + keys,
                          rows))
        return BuildFailureReply(kReplyFailed);
    if (!rows.empty()) {
        report += "文件中重码记录:" + std::to_string(rows.size()) + "条\\n";
        for (const StringList& r : rows)
            report += r[0] + gap + r[1] + gap + r[2] + gap + " " + r[3] + "\\n";
    }
    if (!Env().tryGetRows("SELECT KEYID,RPT_CODE,MGT_LEVEL_FILE,MGT_LEVEL_DB FROM EX_TABS_VAL_RPTCODE" + keys,
                          rows))
        return BuildFailureReply(kReplyFailed);
    if (!rows.empty()) {
        report += "重码记录:" + std::to_string(rows.size()) + "条\\n";
        for (const StringList& r : rows)
            report += r[0] + gap + r[1] + gap + r[2] + gap + " " + r[3] + "\\n";
    }
    if (!Env().tryGetRows("SELECT KEYID,RPT_CODE,MGT_LEVEL FROM EX_TABS_VAL_RPTLOCKED" + keys, rows))
        return BuildFailureReply(kReplyFailed);
    if (!rows.empty()) {
        report += "上报记录:" + std::to_string(rows.size()) + "条\\n";
        for (const StringList& r : rows)
            report += r[0] + gap + r[1] + gap + r[2] + " \\n";
    }
    return ReportReply(report);
}

std::string DataImportViewImportInfo(const std::string& parameter) {
    const std::string none = BuildFailureReply("没有该任务的导入结果描述");
    const std::string failed = BuildFailureReply(kReplyFailed);
    std::string taskId;
    StringList task;
    bool found = false;
    if (!ReadTask(parameter, taskId, task, found))
        return failed;
    if (!found)
        return none;
    std::string report = "导入报告:\\n";
    if (task[0] != "5") {
        // This message selects the text. Empty means success; one with 异常 after its first byte is
        // shown as it stands; for others the finding tables supply the explanation.
        const std::string& exc = task[2];
        std::string text;
        if (exc.empty()) {
            if (!BuildImportSuccessReport(task[3], taskId, text))
                return failed;
            report += "导入成功\\n共导入:" + ReadKey(task[3], "impnum#") + " 张报表\\n" + text;
        } else if (exc.find("异常", 1) != std::string::npos) {
            report += exc + "\\n";
        } else {
            // An imported number above 0 gives the partial report, otherwise the failure report. A
            // missing "impnum#" reads as 0 and leads to the latter.
            if (!(std::atoll(ReadKey(task[3], "impnum#").c_str()) > 0
                      ? BuildImportPartialReport(task[3], taskId, text)
                      : BuildImportFailureReport(task[3], taskId, text)))
                return failed;
            // A run stopped before it found anything keeps its reason: the report names no finding.
            if (text.empty() || text == kNothingImported)
                text += exc + "\\n";
            report += text;
        }
        // Beside the text, what the page tabulates: the number imported and each refused report.
        std::string refused;
        if (!ListRefusedReports(taskId, ReadKey(task[3], "vform_code#"), refused))
            return failed;
        std::string reply = ReportReply(report);
        // size() - 1 is the position of the closing brace, so {"state":"1","value":"x"} gains its
        // two members after the value and stays one object. `refused` is already a JSON array and
        // goes in without quotes.
        reply.insert(reply.size() - 1,
                     ",\"impnum\":" + QuoteJsonText(ReadKey(task[3], "impnum#")) + ",\"refused\":" + refused);
        return reply;
    }
    // The run's outcome in words, on a line of its own.
    report += task[2];
    // The test is for the two characters backslash and n, which stand for a break in report texts,
    // so a message that already ends in one does not get a second.
    if (!task[2].empty() && !task[2].ends_with("\\n"))
        report += "\\n";
    std::string formsText;
    RowList forms;
    if (!GetJsonPathValue(formsText, "FormsDesc#", task[3], 1) || !ParseJsonRows(forms, formsText) ||
        forms.empty())
        return none;
    // The total precedes the forms in the report, so it needs a pass of its own.
    long long total = 0;
    for (const StringList& form : forms)
        total += form.empty() ? 0 : std::atoll(ReadKey(form[0], "iImpRptCnt#").c_str());
    report += "总计导入:" + std::to_string(total) + " 条报表记录\\n";
    for (const StringList& form : forms) {
        const std::string element = form.empty() ? std::string() : form[0];
        const std::string message = TrimAsciiSpace(ReadKey(element, "sErrMsg#"));
        const std::string formCode = ReadKey(element, "SysFormCode#");
        const std::string period = ReadKey(element, "SysPeriod#");
        // This is the keyid of the finding tables. Passing it through atoll leaves nothing but a
        // number to put into SQL unquoted; a missing value becomes 0.
        const std::string key = std::to_string(std::atoll(ReadKey(element, "iVerifyID#").c_str()));
        std::string name;
        if (!FirstCell("SELECT FORM_NAME FROM RE_FORM WHERE FORM_CODE=" + QuoteSqlText(formCode), name))
            return failed;
        // A form with a message was not imported: the line gives it 0 records, and `continue`
        // passes over its findings.
        if (!message.empty()) {
            report += "压缩包内:" + name + " (" + formCode + ")  " + message + "导入0条报表记录。\\n";
            continue;
        }
        report += "压缩包内:" + name + " (" + formCode + ")  成功导入" +
                  std::to_string(std::atoll(ReadKey(element, "iImpRptCnt#").c_str())) + "条报表记录.\\n";
        // One kind of finding: its count and samples; false when they cannot be read.
        auto section = [&](const std::string& countSql, int kind, const std::string& header,
                           const std::string& prefix, const std::string& after = "") {
            // Uses the key, form code and period of the form in hand and appends straight to
            // `report`. A count of 0 writes nothing, not even the header, and is no failure.
            long long count = 0;
            std::string sql;
            StringList lines;
            if (!Count(countSql, count))
                return false;
            if (count <= 0)
                return true;
            // When there is a count but no statement for the samples, the header is still written
            // with an empty list under it.
            if (!SampleQuery(kind, key, taskId, formCode, period, sql) || (!sql.empty() && !Lines(sql, lines)))
                return false;
            report += header + std::to_string(count) + " 条\\n" + JoinLines(lines, prefix, "\\n") + "\\n";
            // The closing advice follows the samples and is written just when the section itself
            // is.
            if (!after.empty())
                report += prefix + after + "\\n";
            return true;
        };
        std::string advice;
        // Read before the first section, which prints it after its samples; a failed read ends the
        // report before findings are added for this form.
        if (!AdviseOnRefusedCells(taskId, key, advice))
            return failed;
        // The sections are written in this order, and || stops at the first that cannot be read.
        // Kind 3 takes no prefix because its sample lines already begin with two spaces.
        if (!section("select count(*) as count from EX_TABS_VALIDATE_IN where keyid=" + key, 1, "指标校验记录:",
                     "  ", advice) ||
            !section("select count(*) as count from (select rpt_code from EX_TABS_VAL_MGTLEVEL where keyid=" +
                         key + ")",
                     2, "管理级别不在导入范围内的报表:", "  ") ||
            !section("select count(*) as count from EX_TABS_VAL_RPTCODE where keyid=" + key, 3,
                     "重码记录:", "") ||
            !section("select count(*) as count from EX_TABS_VAL_RPTLOCKED where keyid=" + key, 4,
                     "在本系统中已上报、未替换的报表:", "  ", std::string(kReturnFirst) + "。"))
            return failed;
        // Reports of levels the tree lacks, imported all the same.
        const long long unknown = std::atoll(ReadKey(element, "iUnknownLevelCnt#").c_str());
        if (unknown > 0) {
            std::string levels;
            RowList rows;
            // Count and levels both come from the task's own JSON. If the list cannot be parsed,
            // this paragraph is left out and the rest of the report goes on.
            if (GetJsonPathValue(levels, "aUnknownLevel#", element, 1) && ParseJsonRows(rows, levels)) {
                StringList lines;
                for (const StringList& row : rows)
                    if (row.size() >= 2)
                        lines.push_back("[" + row[0] + "][" + row[1] + "]");
                report += "管理级别不在本系统管理级别树中的报表（已导入）:" + std::to_string(unknown) +
                          " 条\\n" + JoinLines(lines, "  ", "\\n") + "\\n";
            }
        }
        std::string mainCode;
        bool hasErrors = false;
        const std::string table = ErrorTable(taskId, formCode);
        // The existence of the table must be known before the section below, as its count selects
        // from the table directly and would fail the report if it were missing.
        if (!TryGetMainFormCode(formCode, "", mainCode) || !HasTable(table, hasErrors))
            return failed;
        mainCode = TrimAsciiSpace(mainCode);
        // Both conditions are needed: a form without a main form has no such check to report, and
        // a missing table stands for no findings.
        if (!mainCode.empty() && hasErrors &&
            !section("select count(*) as count from " + table, 5, mainCode + "表校验未通过记录:", "  "))
            return failed;
    }
    // Names, codes and messages went into the report unescaped; this one pass makes the whole text
    // fit for JSON.
    return ReportReply(report);
}
