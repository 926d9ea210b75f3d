// Staging a package form: its data members loaded into the form's work tables, and its indicator ids
// checked against the system form's, column ids the package numbers otherwise mapped by their codes.

#include "datapackage/PackageImportSteps.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"

namespace {

// True means the statement ran: updateDB reports success as 0, so callers can chain statements
// with || and stop at the first failure.
bool Exec(const std::string& sql) {
    return GetSysEnv().updateDB(sql) == 0;
}

}  // namespace

// Slot k ties together r.files[k], r.tmpTables[k], a column layout and a failure text: 0 is the
// report index, 1 to 3 the CHAR, INT and FLOAT cells. The four arrays must keep the same order.
bool LoadPackageFormFiles(MuTabImportStruct& r, std::string& error) {
    static const char* const creates[4] = {
        " (VID NUMERIC(20) not null,TAB_TYPE_ID BIGINT,RPT_CODE VARCHAR(20) not null,PERIOD VARCHAR(8) not "
        "null,MGT_LEVEL VARCHAR(30))",
        " (VID NUMBER(20),SID NUMBER,XID NUMBER,YID NUMBER,VAL VARCHAR(50))",
        " (VID NUMBER(20),SID NUMBER,XID NUMBER,YID NUMBER,VAL INTEGER)",
        " (VID NUMBER(20),SID NUMBER,XID NUMBER,YID NUMBER,VAL FLOAT)"};
    static const char* const loadFailures[4] = {"导入文件索引表数据失败", "导入CHAR表数据失败",
                                                "导入INT表数据失败", "导入FLOAT表数据失败"};
    for (int k = 0; k < 4; ++k) {
        // An absent member is skipped before the drop, so no work table is made for that slot.
        if (r.files[k].empty())
            continue;
        const std::string table = r.tmpTables[k];
        // Dropping first lets a repeated import start from an empty table with the expected
        // columns.
        if (!Exec("drop table if exists " + QuoteSqlName(table)) ||
            !Exec("create table " + QuoteSqlName(table) + creates[k])) {
            error = "创建文件索引表失败";
            return false;
        }
        // The package's members are in the system code page; a short row, a missing member or one that
        // cannot be read whole fails the form.
        if (GetSysEnv().importDelimitedFileInCodePage(r.files[k], table, "\t") != 0) {
            error = "处理[" + r.formCode + "]时，" + loadFailures[k];
            return false;
        }
        // The number cells are read in file order against the indexed report rows; an index of their own
        // would cost more to build than it saves.
        if ((k == 0 || k == 1) && !Exec("create index " + QuoteSqlName("idx_vid_" + table) + " on " +
                                        QuoteSqlName(table) + " (VID)"))
            return false;
        // Either branch is true on failure. Slot 0 gets its second index; the cell tables instead
        // lose rows with no value.
        if (k == 0 ? !Exec("create index " + QuoteSqlName("idx_rptCode_" + table) + " on " +
                           QuoteSqlName(table) + " (RPT_CODE)")
                   : !Exec("DELETE FROM " + QuoteSqlName(table) + " WHERE val is null or val=''"))
            return false;
    }
    return true;
}

// Run this after LoadPackageFormFiles, since it reads and rewrites the cell tables. Axis 1 checks
// columns and repairs mismatches in place; any other value checks rows and only reports them. A
// row mismatch still returns true, with the verdict left in r.errMsg.
bool CheckPackageIndicatorIds(MuTabImportStruct& r, std::string& error, const std::string& taskId, int axis) {
    CGSysEnv& env = GetSysEnv();
    if (!env.prefs.isVerifyIndWhenImp || r.indFile.empty())
        return true;
    const std::string label = axis == 1 ? "宾栏" : "主栏";
    const std::string failed = "检验" + label + "指标id合法性失败";
    const std::string work = "tmp_" + taskId + "_MulImp_Ind";
    const std::string diff = "tmp_" + taskId + "_" + r.formCode + "_MulImp_Ind_Diff";
    if (!Exec("drop table if exists " + QuoteSqlName(work)) ||
        !Exec(
            "create table " + QuoteSqlName(work) +
            " (SID SMALLINT,INDICATOR_ID INTEGER,INDICATOR_CODE VARCHAR(20),INDICATOR_NAME VARCHAR(100))")) {
        error = failed;
        return false;
    }
    if (axis == 1) {
        if (env.importDelimitedFileInCodePage(r.indFile, work, "\t") != 0) {
            error = failed;
            return false;
        }
    } else {
        if (r.tmpTables[1].empty())
            return true;
        // Row indicators come from the CHAR cells at YID 0, where XID holds the id and VAL the
        // code. INDICATOR_NAME stays null on this path.
        if (!Exec("insert into " + QuoteSqlName(work) +
                  "(SID,INDICATOR_ID,INDICATOR_CODE) select distinct SID,XID,VAL from " +
                  QuoteSqlName(r.tmpTables[1]) + " where YID=0")) {
            error = failed;
            return false;
        }
    }
    // Keeps pairs within one SID that agree on exactly one of id and code. Package 5/A against
    // system 5/B or 7/A gives a row each; 5/A against 5/A or 9/C gives none.
    if (!Exec("drop table if exists " + QuoteSqlName(diff)) ||
        !Exec(
            "create table " + QuoteSqlName(diff) +
            " as  select T.SID as SID,T.INDICATOR_ID as F_IND_ID,T.INDICATOR_CODE as "
            "F_IND_CODE,R.INDICATOR_ID as "
            "IND_ID,R.INDICATOR_CODE as IND_CODE,T.INDICATOR_NAME as INDICATOR_NAME from " +
            QuoteSqlName(work) +
            " T, RL_FORM_INDICATOR R where R.FORM_ID=(select FORM_ID from RE_FORM where FORM_CODE=" +
            QuoteSqlText(r.formCode) + ") and R.XY_FLAG=" + std::to_string(axis == 1 ? 1 : 2) +
            " and T.SID=R.SID and ((T.INDICATOR_ID=R.INDICATOR_ID and T.INDICATOR_CODE<>R.INDICATOR_CODE) or "
            "(T.INDICATOR_CODE=R.INDICATOR_CODE and T.INDICATOR_ID<>R.INDICATOR_ID))")) {
        error = failed;
        return false;
    }
    bool differing = false;
    if (!GetSysEnv().tryHasRow("select * from " + QuoteSqlName(diff) + " limit 1", differing)) {
        error = failed;
        return false;
    }
    if (differing) {
        if (axis == 1) {
            // Starts at 1 because the index table in slot 0 has no YID.
            for (int k = 1; k < 4; ++k) {
                if (r.tmpTables[k].empty())
                    continue;
                const std::string t = QuoteSqlName(r.tmpTables[k]);
                // Negating first marks the affected cells, then the code picks their new id. With
                // package 5/A and system 7/A and 5/B, a cell goes 5, -5, 7. A column that matches
                // by id alone stays negative, so its cells don't pass for the differently coded
                // system column.
                if (!Exec("update " + t + " set YID=-YID where exists (select 1 from " + QuoteSqlName(diff) +
                          " A where " + t + ".SID=A.SID and " + t + ".YID=A.F_IND_ID)") ||
                    !Exec("update " + t + " set YID=(select IND_ID from " + QuoteSqlName(diff) + " A where " +
                          t + ".SID=A.SID and " + t +
                          ".YID=-A.F_IND_ID and A.F_IND_CODE=A.IND_CODE) where exists "
                          "(select 1 from " +
                          QuoteSqlName(diff) + " A where " + t + ".SID=A.SID and " + t +
                          ".YID=-A.F_IND_ID and A.F_IND_CODE=A.IND_CODE)")) {
                    error = "修改指标id不一致的指标数据失败";
                    return false;
                }
            }
        } else {
            RowList lines;
            // No joined column can be null here, as a null would have failed the comparisons that
            // filled the table.
            if (!env.tryGetRows("select '[子表='||SID||'，(数据包)" + label + "ID='||F_IND_ID||'，(数据包)" +
                                    label + "CODE='||F_IND_CODE||'，(系统)" + label +
                                    "ID='||IND_ID||'，(系统)" + label + "CODE='||IND_CODE||']' from " +
                                    QuoteSqlName(diff),
                                lines)) {
                error = failed;
                return false;
            }
            std::string listing;
            // The separator is a literal backslash and n, two characters, not a line break.
            for (const StringList& line : lines)
                listing += (listing.empty() ? "" : "\\n") + std::string("  ") + (line.empty() ? "" : line[0]);
            // The count is of mismatched pairs, so one package indicator can count twice, as 5/A
            // does against 5/B and 7/A.
            r.errMsg =
                "数据包与当前系统的制度不一致，导入中止，请用单机版的数据上报功能对数据包作转换。指标ID或CODE"
                "不一致项:" +
                std::to_string(lines.size()) + " 条\\n" + listing + "\\n" + kImportNewRules + "。\\n";
        }
    }
    // Cleanup is part of the result: a failed drop returns false even when the check itself went
    // through.
    return Exec("drop table if exists " + QuoteSqlName(diff)) &&
           Exec("drop table if exists " + QuoteSqlName(work));
}
