#include "datapackage/PackageImport.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>

#include "datapackage/ExportConditions.h"
#include "datapackage/ValidationTables.h"
#include "db/Savepoint.h"
#include "db/SqlText.h"
#include "env/ImportFolders.h"
#include "env/ImportTempTables.h"
#include "env/ProgressThreadDlg.h"
#include "env/SysEnv.h"
#include "forms/FormLookups.h"
#include "forms/MainSubRelations.h"
#include "indicators/TaskRecord.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/PeriodQueries.h"
#include "periods/ReportSelection.h"
#include "periods/StoreDeletion.h"
#include "periods/StorePartitions.h"
#include "reportdata/CidRepair.h"
#include "reportdata/ReportDeletion.h"
#include "users/RightLookups.h"
#include "util/AsciiText.h"
#include "util/Files.h"
#include "util/JsonText.h"
#include "util/Text.h"
#include "util/Time.h"

namespace {

const char* const kTypes[4] = {"", "CCHAR", "NINT", "NFLOAT"};
const char* const kTableFormats[4] = {"Tmp_RI_", "Tmp_CChar_", "Tmp_NInt_", "Tmp_NFloat_"};
const char* const kReportedInStore = "数据包中的报表在系统中已上报，不能覆盖";

CGSysEnv& Env() {
    return GetSysEnv();
}

bool Exec(const std::string& sql) {
    return Env().updateDB(sql) == 0;
}

std::string FirstCell(const std::string& sql) {
    RowList rows = Env().getRows(sql);
    return rows.empty() || rows[0].empty() ? std::string() : rows[0][0];
}

// Whether the query gives a row in `has`; false when it fails, which is no answer at all.
bool HasRow(const std::string& sql, bool& has) {
    return Env().tryHasRow(sql + " limit 1", has);
}

std::string Q(const std::string& name) {
    return QuoteSqlName(name);
}
std::string T(const std::string& text) {
    return QuoteSqlText(text);
}

// Names that become parts of table names: letters, digits and "_".
bool IsNamePart(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

std::string UpperAscii(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The member's own name: the part after the last "/" or "\" of a path from another installation.
std::string MemberName(const std::string& path) {
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// A package text file (system code page) as UTF-8; false when it is no readable regular file.
bool ReadPackageText(const std::string& path, std::string& text) {
    std::string bytes;
    if (!ReadFileBytes(path, bytes))
        return false;
    text = IsWellFormedUtf8(bytes) && IsUtf8Bytes(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                  static_cast<int>(bytes.size()))
               ? bytes
               : ConvertNarrowToWide(bytes);
    return true;
}

std::string ReadKey(const std::string& document, const std::string& path) {
    std::string value;
    return GetJsonPathValue(value, path, document, 1) ? value : std::string();
}

std::string SubmitReply(bool success, const std::string& value) {
    CGSysEnv& env = Env();
    return std::string("{\"state\":\"") + (success ? "1" : "0") + "\",\"value\":" + QuoteJsonText(value) +
           ",\"submit_man\":" + QuoteJsonText(env.GetLoginName()) +
           ",\"submit_level\":" + QuoteJsonText(env.GetManagementLevelCode()) + "}";
}

bool InsertImportTask(const std::string& fileType, const std::string& file, int state, int exeState) {
    CGSysEnv& env = Env();
    long long userId = 0;
    std::string user = ReadIdText(env.GetCurrentUserID(), userId) ? std::to_string(userId) : "NULL";
    return env.compileDB(
               "insert into EX_TASK_QUEUE(TASK_ID,USR_ID,STATE,EXE_STATE,MODEL_TYPE,BUSI_TYPE,"
               "FILE_TYPE,UPLOAD_FILE,SPE_CODE) values((select ifnull(max(TASK_ID),0)+1 from "
               "EX_TASK_QUEUE)," +
                   user + "," + std::to_string(state) + "," + std::to_string(exeState) + "," +
                   std::to_string(kTaskImport) + "," + std::to_string(kTaskDataPackage) + "," + fileType +
                   ",?,?)",
               {file, env.GetSpecCode()}) == 0;
}

bool ParseNames(const std::string& listing, StringList& names) {
    RowList rows;
    if (listing.empty() || !ParseJsonRows(rows, listing))
        return false;
    for (const StringList& row : rows)
        if (!row.empty())
            names.push_back(row[0]);
    return true;
}

bool EndsWithIndexTxt(const std::string& name) {
    return name.size() >= 9 && UpperAscii(name.substr(name.size() - 9)) == "INDEX.TXT";
}

std::string PermittedFormIds() {
    std::string ids = GetPermittedFormIds(Env().GetUserRoleId(), false);
    while (!ids.empty() && ids.back() == ',')
        ids.pop_back();
    return ids.empty() ? "NULL" : ids;
}

std::string MatchFormBy(const std::string& column, const std::string& value, const std::string& permitted) {
    return FirstCell("select FORM_CODE from RE_FORM where " + column + "=" + T(value) + " and FORM_ID in (" +
                     permitted + ")");
}

std::string MatchPackageForm(const std::string& tabNum, const std::string& tabCode,
                             const std::string& tabName, const std::string& permitted) {
    std::string code = MatchFormBy("FORM_CODE", tabNum, permitted);
    if (code.empty())
        code = MatchFormBy("TAB_TYPE_CODE", tabCode, permitted);
    if (code.empty())
        code = MatchFormBy("FORM_NAME", tabName, permitted);
    return code;
}

// The guide's tabList elements as JSON texts.
// The guide's tabList, as text and one row per form entry; false with the message of what is wrong
// (`missing` for a guide without a tabList or with an empty one).
bool ReadGuideTabList(const std::string& guide, std::string& tabList, RowList& elements, std::string& message,
                      const char* missing = "数据包向导文件中没有tabList参数") {
    if (!GetJsonPathValue(tabList, "tabList#", guide, 1) || tabList.empty()) {
        message = missing;
        return false;
    }
    if (!ParseJsonRows(elements, tabList) || elements.empty()) {
        message = "解析数据包向导文件中tabList参数失败";
        return false;
    }
    return true;
}

// One required key of a form entry ("tabNum" …); false, with its failure message, when it is missing
// or empty.
bool ReadGuideEntryKey(const std::string& element, const std::string& key, std::string& value,
                       std::string& message) {
    if (!GetJsonPathValue(value, key + "#", element, 1) || value.empty()) {
        message = "解析数据包向导文件中" + key + "参数失败";
        return false;
    }
    return true;
}

// ---- the run's steps ----

void Log(const std::string& text, const std::string& operation = "--MulTabImport_Progress") {
    Env().TimeCostRecord(operation, text);
}

// A form's step of the run: its tabNum, then the step; nothing is joined while logging is off.
void LogForm(const MuTabImportStruct& r, const char* step) {
    if (Env().prefs.isLogging)
        Log(r.tabNum + step);
}

// The validation checks and the store writer log the other way round: the text as the name, and
// their operation as the input.
void LogCheck(const std::string& prefix, const char* text, const char* operation) {
    if (Env().prefs.isLogging)
        Env().TimeCostRecord(prefix + text, operation);
}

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
        if (r.files[k].empty())
            continue;
        const std::string table = r.tmpTables[k];
        if (!Exec("drop table if exists " + Q(table)) || !Exec("create table " + Q(table) + creates[k])) {
            error = "创建文件索引表失败";
            return false;
        }
        // The package's members are in the system code page; a short row refuses the file.
        if (!OpenRegularFileForReading(r.files[k]) ||
            Env().importDelimitedFileInCodePage(r.files[k], table, "\t") != 0) {
            error = "处理[" + r.formCode + "]时，" + loadFailures[k];
            return false;
        }
        // The number cells are read in file order against the indexed report rows; an index of their own
        // would cost more to build than it saves.
        if ((k == 0 || k == 1) &&
            !Exec("create index " + Q("idx_vid_" + table) + " on " + Q(table) + " (VID)"))
            return false;
        if (k == 0 ? !Exec("create index " + Q("idx_rptCode_" + table) + " on " + Q(table) + " (RPT_CODE)")
                   : !Exec("DELETE FROM " + Q(table) + " WHERE val is null or val=''"))
            return false;
    }
    return true;
}

bool CheckPackageIndicatorIds(MuTabImportStruct& r, std::string& error, const std::string& taskId, int axis) {
    CGSysEnv& env = Env();
    if (!env.prefs.isVerifyIndWhenImp || r.indFile.empty())
        return true;
    const std::string label = axis == 1 ? "宾栏" : "主栏";
    const std::string failed = "检验" + label + "指标id合法性失败";
    const std::string work = "tmp_" + taskId + "_MulImp_Ind";
    const std::string diff = "tmp_" + taskId + "_" + r.formCode + "_MulImp_Ind_Diff";
    if (!Exec("drop table if exists " + Q(work)) ||
        !Exec(
            "create table " + Q(work) +
            " (SID SMALLINT,INDICATOR_ID INTEGER,INDICATOR_CODE VARCHAR(20),INDICATOR_NAME VARCHAR(100))")) {
        error = failed;
        return false;
    }
    if (axis == 1) {
        if (!OpenRegularFileForReading(r.indFile) ||
            env.importDelimitedFileInCodePage(r.indFile, work, "\t") != 0) {
            error = failed;
            return false;
        }
    } else {
        if (r.tmpTables[1].empty())
            return true;
        if (!Exec("insert into " + Q(work) +
                  "(SID,INDICATOR_ID,INDICATOR_CODE) select distinct SID,XID,VAL from " + Q(r.tmpTables[1]) +
                  " where YID=0")) {
            error = failed;
            return false;
        }
    }
    if (!Exec("drop table if exists " + Q(diff)) ||
        !Exec(
            "create table " + Q(diff) +
            " as  select T.SID as SID,T.INDICATOR_ID as F_IND_ID,T.INDICATOR_CODE as "
            "F_IND_CODE,R.INDICATOR_ID as "
            "IND_ID,R.INDICATOR_CODE as IND_CODE,T.INDICATOR_NAME as INDICATOR_NAME from " +
            Q(work) +
            " T, RL_FORM_INDICATOR R where R.FORM_ID=(select FORM_ID from RE_FORM where FORM_CODE=" +
            T(r.formCode) + ") and R.XY_FLAG=" + std::to_string(axis == 1 ? 1 : 2) +
            " and T.SID=R.SID and ((T.INDICATOR_ID=R.INDICATOR_ID and T.INDICATOR_CODE<>R.INDICATOR_CODE) or "
            "(T.INDICATOR_CODE=R.INDICATOR_CODE and T.INDICATOR_ID<>R.INDICATOR_ID))")) {
        error = failed;
        return false;
    }
    bool differing = false;
    if (!HasRow("select * from " + Q(diff), differing)) {
        error = failed;
        return false;
    }
    if (differing) {
        if (axis == 1) {
            for (int k = 1; k < 4; ++k) {
                if (r.tmpTables[k].empty())
                    continue;
                const std::string t = Q(r.tmpTables[k]);
                if (!Exec("update " + t + " set YID=-YID where exists (select 1 from " + Q(diff) +
                          " A where " + t + ".SID=A.SID and " + t + ".YID=A.F_IND_ID)") ||
                    !Exec("update " + t + " set YID=(select IND_ID from " + Q(diff) + " A where " + t +
                          ".SID=A.SID and " + t +
                          ".YID=-A.F_IND_ID and A.F_IND_CODE=A.IND_CODE) where exists "
                          "(select 1 from " +
                          Q(diff) + " A where " + t + ".SID=A.SID and " + t +
                          ".YID=-A.F_IND_ID and A.F_IND_CODE=A.IND_CODE)")) {
                    error = "修改指标id不一致的指标数据失败";
                    return false;
                }
            }
        } else {
            RowList lines;
            if (!env.tryGetRows("select '[子表='||SID||'，(数据包)" + label + "ID='||F_IND_ID||'，(数据包)" +
                                    label + "CODE='||F_IND_CODE||'，(系统)" + label +
                                    "ID='||IND_ID||'，(系统)" + label + "CODE='||IND_CODE||']' from " +
                                    Q(diff),
                                lines)) {
                error = failed;
                return false;
            }
            std::string listing;
            for (const StringList& line : lines)
                listing += (listing.empty() ? "" : "\\n") + std::string("&nbsp;&nbsp;") +
                           (line.empty() ? "" : line[0]);
            r.errMsg =
                "数据包与当前系统的制度不一致，导入中止，请用单机版的数据上报功能对数据包作转换。指标ID或CODE"
                "不一致项:" +
                std::to_string(lines.size()) + " 条\\n" + listing + "\\n";
        }
    }
    return Exec("drop table if exists " + Q(diff)) && Exec("drop table if exists " + Q(work));
}

// Staged reports whose level lies under L.
std::string UnderLevel(const std::string& level) {
    return "trim(mgt_level) like " + T(level + "%");
}

bool TransactMgtLevOption(MuTabImportStruct& r, const std::string& taskId, std::string& error) {
    const char* operation = "----TransactMgtLevOption";
    auto log = [&](const char* text) { LogCheck(r.tabNum, text, operation); };
    log("TransactMgtLevOption开始");
    const std::string ri = Q(r.tmpTables[0]), key = std::to_string(r.keyId), under = UnderLevel(r.mgtLevel);
    if (!Exec("delete from EX_TABS_VAL_MGTLEVEL where keyid=" + key) ||
        !Exec("INSERT INTO EX_TABS_VAL_MGTLEVEL (KEYID,mgt_level,VID,AREA,rpt_code) select " + key +
              ",mgt_level,VID,0,rpt_code from " + ri + " where not (" + under + ")"))
        return false;
    const char* listed = "将不在[目标管理级别]以下的记录，插入到管理级别验证表中";
    log(listed);
    bool found = false;
    if (!HasRow("select 1 FROM EX_TABS_VAL_MGTLEVEL WHERE KEYID=" + key, found))
        return false;
    if (!found)
        return true;
    log(listed);
    if (r.mgtLevelOption == "0") {
        if (!Exec("update EX_TASK_QUEUE set state=4,exe_state=4 where task_id=" + taskId)) {
            error = "处理管理级别范围选项时，[中止导入过程]失败";
            return false;
        }
        r.errMsg = "因导入文件中含有管理级别不符合导入范围报表，导入中止。";
    } else if (r.mgtLevelOption == "1") {
        static const char* const deleted[4] = {"", "删除数据char表中管理级别不符合项",
                                               "删除数据int表中管理级别不符合项",
                                               "删除数据float表中管理级别不符合项"};
        for (int k = 1; k < 4; ++k) {
            if (!r.tmpTables[k].empty() &&
                !Exec("delete from " + Q(r.tmpTables[k]) + " where vid not in (select vid from " + ri +
                      " where " + under + ")")) {
                error = "处理管理级别范围选项时，[自动过滤不符合项后继续导入]失败";
                return false;
            }
            log(deleted[k]);
        }
        if (!Exec("delete from " + ri + " where not (" + under + ")")) {
            error = "处理管理级别范围选项时，[自动过滤不符合项后继续导入]失败";
            return false;
        }
        log("删除文件索引表中管理级别不符合报表");
    } else if (r.mgtLevelOption == "2") {
        const char* failed = "处理管理级别范围选项时，[将不符合项更改为设定范围后导入]失败";
        if (!r.tmpTables[1].empty() &&
            !Exec("update " + Q(r.tmpTables[1]) + " set val=" + T(r.mgtLevel) +
                  " where sid=0 and xid=0 and yid=4 and vid not in (select vid from " + ri + " where " +
                  under + ")")) {
            error = failed;
            return false;
        }
        log("修改数据Char表中管理级别不符合项");
        if (!Exec("update " + ri + " set mgt_level=" + T(r.mgtLevel) + " where not (" + under + ")")) {
            error = failed;
            return false;
        }
        log("修改文件索引表中管理级别不符合项");
    }
    log("TransactMgtLevOption结束");
    return true;
}

bool TransactRecodeAndLikeRecodeOption(MuTabImportStruct& r, const std::string& taskId,
                                       const std::string& importMode, std::string& error) {
    const char* operation = "----TransactRecodeAndLikeRecodeOption";
    auto log = [&](const char* text) { LogCheck(r.tabNum, text, operation); };
    log("TransactRecodeAndLikeRecodeOption开始");
    const std::string ri = Q(r.tmpTables[0]), key = std::to_string(r.keyId);
    std::string w = "rpt_code in(select rpt_code from " + ri + ")";
    if (importMode == "1")
        w += " and not (" + UnderLevel(r.mgtLevel) + ") ";
    const std::string db =
        BuildReportIndexQueryForForms(T(r.formCode), r.period, "", "", 1, w, "VID,RPT_CODE,MGT_LEVEL", 0);
    if (!Exec("delete from EX_TABS_VAL_RPTCODE where KEYID=" + key)) {
        error = "删除原有重码校验信息失败";
        return false;
    }
    if (db.empty())
        return true;
    const std::string found =
        "SELECT tf.vid fvid,tf.rpt_code frpt_code,tf.mgt_level fMgtLev,td.mgt_level dMgtLev FROM (" + db +
        ") td," + ri +
        " tf WHERE tf.rpt_code=td.rpt_code and trim(tf.mgt_level) <> trim(td.mgt_level)  AND "
        "length(td.mgt_level)<>0";
    const std::string like = "SELECT frpt_code,fMgtLev,dMgtLev FROM (" + found +
                             ") tRecode WHERE trim(fMgtLev) like " + T(TrimAsciiSpace(r.mgtLevel)) +
                             "||'%' and trim(dMgtLev) like " + T(TrimAsciiSpace(r.mgtLevel)) + "||'%'";
    const std::string insert =
        "INSERT INTO EX_TABS_VAL_RPTCODE(KEYID,VID,RPT_CODE,MGT_LEVEL_FILE,MGT_LEVEL_DB,AREA) select " + key +
        ",fVID,fRPT_CODE,fMgtLev,dMgtLev,0 from (" + found + ")";
    if (r.likeMgtIsRecode == "1") {
        if (!Exec(insert + " WHERE frpt_code  NOT IN (select frpt_code from (" + like + "))")) {
            error = "生成重码记录失败";
            return false;
        }
        // Like levels: the stored report goes and the package's takes its place.
        const std::string c = r.tmpTables[1].empty() ? std::string() : Q(r.tmpTables[1]);
        if (!Exec("update " + ri + " set mgt_level=(select dMgtLev from (" + like + ") tLike where " + ri +
                  ".rpt_code=tLike.frpt_code and " + ri +
                  ".mgt_level = tLike.fMgtLev and trim(tLike.dMgtLev) like trim(tLike.fMgtLev) ||'%') where "
                  "exists "
                  "(select 1 from (" +
                  like + ") tL where tL.frpt_code=" + ri + ".rpt_code and tL.fMgtLev=" + ri +
                  ".mgt_level and trim(tL.dMgtLev) like trim(tL.fMgtLev) ||'%')")) {
            error = "处理相包容报表RI失败";
            return false;
        }
        if (!c.empty() &&
            !Exec("update " + c + " set val=(select mgt_level from " + ri + " tFRi where " + c +
                  ".vid=tFRi.vid) where vid in (select vid from " + ri + ") and sid=0 and xid=0 and yid=4")) {
            error = "处理相包容报表Data失败";
            return false;
        }
        std::string message;
        bool likes = false;
        if (!HasRow(like, likes)) {
            error = "处理相包容报表RI失败";
            return false;
        }
        if (likes && !DelRptsByRptCode(GetTabTypeIdOfForm(r.formCode), r.period,
                                       "select frpt_code from (" + like + ")", message, r.mgtLevel, 0)) {
            error = message;
            return false;
        }
    } else if (!Exec(insert)) {
        error = "生成重码记录失败";
        return false;
    }
    bool duplicates = false;
    if (!HasRow("select RPT_CODE FROM EX_TABS_VAL_RPTCODE WHERE KEYID=" + key, duplicates)) {
        error = "生成重码记录失败";
        return false;
    }
    log("判断是否有重码");
    if (!duplicates)
        return true;
    const std::string found_vids = "select vid from EX_TABS_VAL_RPTCODE where KEYID=" + key;
    if (r.repeatSetting == "0") {
        if (!Exec("update EX_TASK_QUEUE set state=4,exe_state=4 where task_id=" + taskId)) {
            error = "处理重码设置选项时，[中止导入过程]失败";
            return false;
        }
        r.errMsg = "因为该导入文件中所含有报表与系统中已存在报表有重码,";
        log("中止导入过程");
    } else if (r.repeatSetting == "1") {
        static const char* const deleted[4] = {"删除sFileRIName表中重码项", "删除sFileDataChar表中重码项",
                                               "删除sFileDataInt表中重码项", "删除sFileDataFloat表中重码项"};
        for (int k = 1; k < 4; ++k) {
            if (!r.tmpTables[k].empty() &&
                !Exec("delete from " + Q(r.tmpTables[k]) + " where vid in (" + found_vids + ")"))
                return false;
            log(deleted[k]);
        }
        if (!Exec("delete from " + ri + " where vid in (" + found_vids + ")"))
            return false;
        log(deleted[0]);
    } else if (r.repeatSetting == "2") {
        if (!r.tmpTables[1].empty() &&
            !Exec("update " + Q(r.tmpTables[1]) +
                  " set val=(select F.RPT_CODE||':'||F.MGT_LEVEL_FILE from EX_TABS_VAL_RPTCODE F where "
                  "F.KEYID=" +
                  key + " and F.VID=" + Q(r.tmpTables[1]) +
                  ".vid) where sid=0 and xid=0 and yid=1 and vid in (" + found_vids + ")"))
            return false;
        log("修改sFileDataChar表，给rpt_code（UID）添加重码标记");
        if (!Exec("update " + ri + " set rpt_code=rpt_code ||':'||mgt_level where vid in (" + found_vids +
                  ")"))
            return false;
        log("修改sFileRIName表，给rpt_code添加重码标记");
    }
    log("TransactRecodeAndLikeRecodeOption结束");
    return true;
}

bool TransactPrimarySecondOption(MuTabImportStruct& r, const std::string& taskId, std::string& error) {
    // This check's texts carry no tabNum.
    auto log = [](const char* text) { LogCheck("", text, "----TransactPrimarySecondOption"); };
    log("TransactPrimarySecondOption开始处理");
    if (!r.isMainSubTable)
        return true;
    // A failed read is no "no main form": the main/sub rule would let every report in.
    std::string mainForm;
    if (!TryGetMainFormCode(r.formCode, "", mainForm)) {
        error = "获取主表失败";
        return false;
    }
    if (mainForm.empty())
        return true;
    std::string codes, vids;
    const std::string cells = r.tmpTables[1].empty()
                                  ? "(select 0 as vid,0 as sid,0 as xid,0 as yid,'' as val where 0)"
                                  : Q(r.tmpTables[1]);
    if (!BuildMainSubFormFilterSql(r.formCode, Q(r.tmpTables[0]), cells, codes, vids, error, " ", r.period))
        return false;
    log("获取符合主从关系从表的报表编码");
    const std::string table = Q("T_PriUni_Err_" + taskId + "_" + r.formCode);
    if (!Exec(" drop table if exists " + table)) {
        error = "删除原有主从表校验信息失败";
        return false;
    }
    if (!Exec(" create table " + table + "(RPT_CODE VARCHAR(20),MGT_LEVEL VARCHAR(20))")) {
        error = "建立主从表校验信息失败";
        return false;
    }
    if (!Exec("INSERT INTO " + table + "  select RPT_CODE,MGT_LEVEL from " + Q(r.tmpTables[0]) +
              " where vid not in(" + vids + ")")) {
        error = "插入主从表校验信息失败";
        return false;
    }
    log("将校验信息插入指标检验表");
    static const char* const failures[4] = {"过滤不符合主从关系的RI失败", "过滤不符合主从关系的CCHAR失败",
                                            "过滤不符合主从关系的NINT失败", "过滤不符合主从关系的NFLOAT失败"};
    static const char* const filtered[4] = {
        "删除sFileRI表中不符合主从关系的报表", "删除sFileCChar表中不符合主从关系的报表",
        "删除sFileNint表中不符合主从关系的报表", "删除sFileNfloat表中不符合主从关系的报表"};
    // The cells go before the index rows the VID selection may read.
    for (int k = 3; k >= 0; --k) {
        if (r.tmpTables[k].empty())
            continue;
        if (!Exec("delete from " + Q(r.tmpTables[k]) + " where vid not in(" + vids + ") ")) {
            error = failures[k];
            return false;
        }
        log(filtered[k]);
    }
    return true;
}

bool ValidateIndicatorRange(MuTabImportStruct& r, int k, std::string& error) {
    const std::string t = Q(r.tmpTables[k]), type = kTypes[k], key = std::to_string(r.keyId);
    const std::string formId = GetFormIdOfFormCode(r.formCode);
    long long id = 0;
    if (!ReadIdText(formId, id)) {
        error = "获取目标表式引用指标失败";
        return false;
    }
    if (!Exec("drop table if exists tmpIndids")) {
        error = "获取目标表式引用指标失败";
        return false;
    }
    const std::string fits = type == "NINT" ? "(upper(logic_type)='NINT' or upper(logic_type)='NFLOAT')"
                                            : "upper(logic_type)=" + T(type);
    if (!Exec("create table tmpIndids as Select sid,indicator_id,iset_code From RL_FORM_INDICATOR R where "
              "form_id=" +
              formId +
              " and (xy_flag=2 or (xy_flag=1 and exists (select 1 from in_indicator I where "
              "I.iset_code=R.iset_code "
              "and I.indicator_id=R.indicator_id and " +
              fits + ")))")) {
        error = "获取目标表式引用指标失败";
        return false;
    }
    std::string sub;
    if (!GetJsonPathValue(sub, "sub#", GetFormStruDescBasic(r.formCode), 1)) {
        error = "获取表式子表描述失败";
        return false;
    }
    JsonNodeInfo info;
    GetJsonPathNodeInfo("", sub, info);
    StringList sids;
    for (const std::string& name : info.names)
        if (IsIntegerText(name))
            sids.push_back(name);
    std::string known = sids.empty() ? "NULL" : JoinTexts(sids, ",");
    RowList extras;
    if (!Env().tryGetRows("select distinct sid from " + t + " where sid not in(" + known + ")", extras))
        return false;
    for (const StringList& extra : extras)
        if (!extra.empty())
            sids.push_back("new:" + extra[0]);
    for (const std::string& entry : sids) {
        const bool isNew = entry.rfind("new:", 0) == 0;
        const std::string sid = isNew ? entry.substr(4) : entry;
        if (!IsIntegerText(sid))
            return false;
        std::string kind = "2", y, x;
        if (!isNew) {
            std::string value;
            RowList rows;
            if (!GetJsonPathValue(value, sid + "#", sub, 0) || !ParseJsonRows(rows, value) || rows.size() < 3)
                return false;
            kind = rows[0].empty() ? "" : rows[0][0];
            y = rows[1].empty() ? "" : rows[1][0];
            x = rows[2].empty() ? "" : rows[2][0];
        }
        if (sid == "0")
            continue;  // the header cells belong to every form
        const std::string inY =
            "YID in (select INDICATOR_ID from tmpIndids where SID=" + sid + " and ISET_CODE=" + T(y) + ")";
        const std::string inX =
            "XID in (select INDICATOR_ID from tmpIndids where SID=" + sid + " and ISET_CODE=" + T(x) + ")";
        const bool cchar = type == "CCHAR";
        std::string out;
        if (kind == "1")
            out = "not " + inY;
        else if (kind == "2" || kind == "3")
            out = cchar ? "((YID<>0 AND not " + inY + ") OR not " + inX + ")"
                        : "(not " + inY + " OR not " + inX + ")";
        else if (kind == "4")
            out = cchar ? "(YID<>0 AND not " + inY + ")" : "not " + inY;
        else if (kind == "5")
            continue;
        else
            return false;
        const std::string selection =
            "select VID,SID,XID,YID,VAL from " + t + " where sid=" + sid + " AND " + out;
        bool outside = false;
        if (!HasRow(selection, outside))
            return false;
        if (!outside)
            continue;
        if (!Exec("INSERT INTO EX_TABS_VALIDATE_IN "
                  "(KEYID,VID,SID,X_ID,Y_ID,VAL,AREA,DATA_TYPE,CHECKOUT_TYPE) select " +
                  key + ",VID,SID,XID,YID,VAL,0," + T(type) + ",3 from (" + selection + ")"))
            return false;
        if (r.indicatorOption == "0")
            r.errMsg = "因为该导入文件中所含有报表与系统中指标校验不匹配,";
        else if (!Exec("delete from " + t + " where sid=" + sid + " AND " + out))
            return false;
    }
    return true;
}

bool TransactIndicatorRangeOption(MuTabImportStruct& r, std::string& error) {
    if (!Exec("delete from EX_TABS_VALIDATE_IN where keyid=" + std::to_string(r.keyId))) {
        error = "处理指标范围验证失败：删除旧的指标校验信息失败";
        return false;
    }
    for (int k = 1; k < 4; ++k) {
        if (r.tmpTables[k].empty())
            continue;
        std::string text;
        if (!ValidateIndicatorRange(r, k, text)) {
            error = "处理指标范围验证失败：" + text;
            return false;
        }
    }
    return true;
}

bool DropUnsupportedDataTypes(MuTabImportStruct& r, std::string& error) {
    StringList types;
    if (!GetTabTypeFieldTypes(GetTabTypeIdOfForm(r.formCode), types)) {
        error = "获取目标表式数据类型失败";
        return false;
    }
    for (int k = 1; k < 4; ++k) {
        const bool stored = std::any_of(types.begin(), types.end(),
                                        [&](const std::string& t) { return UpperAscii(t) == kTypes[k]; });
        if (!stored) {
            r.tmpTables[k].clear();
            r.files[k].clear();
        }
    }
    return true;
}

// One staged cell table into the store, its header cells aligned with the index copy.
bool InsertDataWithHeaderCells(const MuTabImportStruct& r, int k, const std::string& copy,
                               const std::string& tabTypeId, std::string& error) {
    const std::string d = Q(r.tmpTables[k]), h = Q(r.tmpTables[k] + "_0"), x = Q(copy), type = kTypes[k];
    error = "新增" + type + "数据时失败";
    const std::string periods = T(r.period);
    if (!Exec("drop table if exists " + h) ||
        !Exec("create table " + h + " as select vid, yid, val from " + d + " where sid=0 and xid=0") ||
        !Exec("create index " + Q("Index_tmp_" + r.tmpTables[k] + "_0") + " on " + h + "(vid)"))
        return false;
    struct Header {
        int yid;
        std::string value;  // SQL of the value for a report of the copy X
    };
    std::vector<Header> headers;
    if (k == 1)
        headers = {{1, "X.RPT_CODE"}, {4, "X.MGT_LEVEL"}, {3, periods}};
    else if (k == 2)
        headers = {{2, tabTypeId}};
    for (const Header& header : headers) {
        const std::string yid = std::to_string(header.yid);
        if (!Exec("update " + h + " set val=(select " + header.value + " from " + x + " X where X.vid=" + h +
                  ".vid) where yid=" + yid) ||
            !Exec("insert into " + h + "(vid,yid,val) select X.vid," + yid + "," + header.value + " from " +
                  x + " X where not exists (select 1 from " + h + " H where H.vid=X.vid and H.yid=" + yid +
                  ")"))
            return false;
    }
    if (InsertDatas(tabTypeId, periods, type,
                    "select newvid,td.sid,td.xid,td.yid,td.val from " + x + " tr," + d +
                        " td where not (td.sid=0 and td.xid=0) and tr.vid=td.vid") != 1 ||
        InsertDatas(tabTypeId, periods, type,
                    "select newvid,0 as sid,0 as xid, d0.yid, d0.val from " + x + " tr," + h +
                        " d0 where tr.vid=d0.vid") != 1 ||
        !Exec("drop table if exists " + h))
        return false;
    error.clear();
    return true;
}

// The reports the deletions left in place because they are reported (`left` selects them; empty: no
// partition): a package report beside one would store its code or VID twice. False with the step's
// text when one is left or the read fails.
bool CheckNoReportedLeft(const std::string& left, std::string& error) {
    bool reported = false;
    if (!left.empty() && !HasRow(left, reported)) {
        error = "删除DBRI表重复记录失败";
        return false;
    }
    if (reported) {
        error = kReportedInStore;
        return false;
    }
    return true;
}

bool WriteImportedReports(MuTabImportStruct& r, const std::string& importMode, std::string& error) {
    if (importMode != "1" && importMode != "2")
        return true;
    // Only the replacing mode logs its steps.
    auto log = [&](const char* text) {
        if (importMode == "1")
            LogCheck("", text, "------DelAllAndInsertNew");
    };
    log("DelAllAndInsertNew开始");
    const std::string tabTypeId = GetTabTypeIdByFormCode(r.formCode, error);
    if (!error.empty())
        return false;
    const int64_t maxVid = GetMaxVid();
    // Without the counter new reports would take ids already in use.
    if (maxVid < 0) {
        error = "获取最大VID失败";
        return false;
    }
    if (r.tmpTables[0].empty()) {
        error = "获取FileRI表名失败";
        return false;
    }
    const std::string copyName = r.tmpTables[0] + "_Temp", x = Q(copyName), ri = Q(r.tmpTables[0]);
    const std::string periods = T(r.period);
    if (importMode == "1") {
        std::string message;
        if (!DelRptsByRptCode(tabTypeId, r.period, "", message, r.mgtLevel, 0)) {
            error = message;
            return false;
        }
        // A reported report stays: a package report of its code beside it would store the code twice.
        const std::string left =
            BuildReportIndexQuery(tabTypeId, r.period, "", r.mgtLevel, 1,
                                  " RPT_CODE in (select RPT_CODE from " + ri + ")", "VID", 0);
        if (!CheckNoReportedLeft(left, error))
            return false;
    }
    if (!Exec("drop table if exists " + x) ||
        !Exec("create table " + x + " as select *," + periods + " as NewPeriod," + tabTypeId +
              " as NewTabTypeID from " + ri + " order by vid") ||
        !Exec("alter table " + x + " add column newvid integer") ||
        !Exec("alter table " + x + " add column last_modify") ||
        !Exec("alter table " + x + " add column creat_time")) {
        error = "创建TmpRI时失败";
        return false;
    }
    const std::string now = std::to_string(GetCurrentTimeMs());
    if (importMode == "2") {
        const std::string stored = BuildReportIndexQueryForForms(
            T(r.formCode), r.period, "", r.mgtLevel, 1, " rpt_code in (select rpt_code from " + x + ")",
            "vid,mgt_level,rpt_code", 0);
        if (!stored.empty() &&
            !Exec("update " + x + " set newvid=(select vid from (" + stored + ") td where td.rpt_code=" + x +
                  ".rpt_code),mgt_level=(select mgt_level from (" + stored + ") td where td.rpt_code=" + x +
                  ".rpt_code) where rpt_code in(select rpt_code from (" + stored + "))")) {
            error = "更新NewVid列时失败";
            return false;
        }
    }
    if (!Exec("update " + x + " set newvid = " + std::to_string(maxVid) + " + rowid where newvid is null") ||
        !Exec("update " + x + " set last_modify=" + now + ",creat_time=" + now) ||
        !Exec("CREATE INDEX " + Q("idx_vid_" + copyName) + " on " + x + " (vid)")) {
        error = "生成新增NewVid时失败";
        return false;
    }
    log("生成新增报表的NewVid");
    if (importMode == "2") {
        static const char* const failures[4] = {"", "删除DBChar表重复记录失败", "删除DBInt表重复记录失败",
                                                "删除DBFloat表重复记录失败"};
        for (int k = 1; k < 4; ++k)
            if (!r.tmpTables[k].empty() &&
                DeleteDatas(tabTypeId, periods,
                            "select newvid vid from " + x + " where newvid<=" + std::to_string(maxVid),
                            kTypes[k], 1, "", 0) != 1) {
                error = failures[k];
                return false;
            }
        std::string deleted;
        if (DeleteRIs(tabTypeId, r.period, "select newvid vid from " + x, 1, "", 0, deleted, error, true) !=
            1) {
            error = "删除DBRI表重复记录失败";
            return false;
        }
        // A reported report keeps its index row: writing it again would give one VID two rows.
        const std::string left = BuildReportIndexQuery(tabTypeId, r.period, "", "", 0,
                                                       " VID in (select newvid from " + x + ")", "VID", 0);
        if (!CheckNoReportedLeft(left, error))
            return false;
    }
    const std::string select =
        "select newvid,NewTabTypeID,RPT_CODE,NewPeriod,MGT_LEVEL,last_modify,creat_time from " + x;
    if (InsertRIs(tabTypeId, r.period, select) != 1) {
        error = "新增索引数据时失败";
        return false;
    }
    log("将sFileRIName报表，新增到数据库");
    if (!Env().tryGetCount("select count(*) from " + x, r.importedCount)) {
        error = "获取导入报表数失败";
        return false;
    }
    long long highest = 0;
    if (!Env().tryGetCount("select ifnull(max(newvid),0) from " + x, highest)) {
        error = "获取最大VID失败";
        return false;
    }
    // Without the raise the next report would take an id written here.
    const std::string top = std::to_string(highest);
    if (!Exec("update KM_VID set MAX_VALUE=" + top + " where MAX_VALUE<" + top)) {
        error = "更新KM_VID失败";
        return false;
    }
    log("更新KM_VID");
    // Row-code cells live in the CCHAR table: without one there is nothing to complete.
    for (int k = 1; k < 4; ++k)
        if (!r.tmpTables[1].empty() && !r.tmpTables[k].empty() &&
            !RepairCidItemsByFormCode(r.tmpTables[k], r.tmpTables[1], r.formCode, error))
            return false;
    for (int k = 1; k < 3; ++k)
        if (!r.tmpTables[k].empty()) {
            if (!InsertDataWithHeaderCells(r, k, copyName, tabTypeId, error))
                return false;
            log(k == 1 ? "插入cchar部分" : "插入nint部分");
        }
    if (!r.tmpTables[3].empty()) {
        if (InsertDatas(tabTypeId, periods, "NFLOAT",
                        "select newvid,td.sid,td.xid,td.yid,td.val from " + x + " tr," + Q(r.tmpTables[3]) +
                            " td where tr.vid=td.vid") != 1) {
            error = "新增Float数据时失败";
            return false;
        }
        log("插入nfloat部分");
    }
    log("DelAllAndInsertNew结束");
    return true;
}

bool TransferNintToNfloat(const MuTabImportStruct& r, const std::string& taskId, std::string& error) {
    const std::string tabTypeId = GetTabTypeIdByFormCode(r.formCode, error);
    if (!error.empty())
        return false;
    StringList types, codes;
    if (!GetTabTypeFieldTypes(tabTypeId, types)) {
        error = "根据表种id,获取该表种下所有数据类型失败";
        return false;
    }
    if (std::none_of(types.begin(), types.end(),
                     [](const std::string& t) { return UpperAscii(t) == "NFLOAT"; }))
        return true;
    const std::string w = Q("tmp_MulTabImp_" + taskId + "_AB");
    if (!GetStoreCodes(tabTypeId, T(r.period), codes)) {
        error = "通过表种ID和报告期获取数据存储区失败";
        return false;
    }
    for (const std::string& k : codes) {
        const std::string nint = "da_" + k + "_nint", nfloat = "da_" + k + "_nfloat";
        if (!Exec("drop table if exists " + w) ||
            !Exec("create table " + w +
                  " as select d.* from (select t.sid as sid,t.indicator_id as indicator_id from "
                  "rl_form_indicator t "
                  "join in_indicator i on t.indicator_id = i.indicator_id and t.iset_code = i.iset_code join "
                  "re_form f "
                  "on t.form_id = f.form_id join re_tab_type rt on f.tab_type_code = rt.tab_type_code where "
                  "t.xy_flag = 1 and i.logic_type = 'NFLOAT' and rt.tab_type_id =" +
                  tabTypeId + ") a , ri_" + k + " r, " + nint + " d where r.period = " + T(r.period) +
                  " and r.mgt_level like " + T(r.mgtLevel + "%") + " and r.tab_type_id =" + tabTypeId +
                  " and a.sid = d.sid and a.indicator_id = d.yid and d.vid = r.vid") ||
            !Exec("delete from " + nint + " where exists (select 1 from " + w + " W where W.vid=" + nint +
                  ".vid and W.sid=" + nint + ".sid and W.xid=" + nint + ".xid and W.yid=" + nint + ".yid)") ||
            !Exec("delete from " + w + " where exists (select 1 from " + nfloat + " F where F.vid=" + w +
                  ".vid and F.sid=" + w + ".sid and F.xid=" + w + ".xid and F.yid=" + w + ".yid)") ||
            !Exec("insert into " + nfloat + " select * from " + w)) {
            error = "转储至nfloat失败";
            return false;
        }
    }
    if (!Exec("drop table if exists " + w)) {
        error = "删除临时表失败";
        return false;
    }
    return true;
}

std::string BuildFormsDesc(const MuTabImportStructs& records) {
    std::string forms;
    for (const MuTabImportStruct& r : records)
        forms += std::string(forms.empty() ? "" : ",") + "[{\"SysFormCode\":" + QuoteJsonText(r.formCode) +
                 ",\"SysPeriod\":" + QuoteJsonText(r.period) + ",\"SysMgtLev\":" + QuoteJsonText(r.mgtLevel) +
                 ",\"iVerifyID\":" + std::to_string(r.keyId) +
                 ",\"iImpRptCnt\":" + std::to_string(r.importedCount) +
                 ",\"sErrMsg\":" + QuoteJsonText(r.errMsg) +
                 " ,\"sSettingMgtLev\":" + QuoteJsonText(r.mgtLevelOption) +
                 ",\"sSettingRecode\":" + QuoteJsonText(r.repeatSetting) +
                 ",\"sSettingRecodeLike\":" + QuoteJsonText(r.likeMgtIsRecode) +
                 ",\"sSettingIndicator\":" + QuoteJsonText(r.indicatorOption) +
                 ",\"sSettingOrder\":" + QuoteJsonText(r.packageIndex) + "}]";
    return "{\"FormsDesc\":[" + forms + "]}";
}

// The reply text of a run that ends at a form because a statement on the database failed where no step
// names the failure.
std::string FormFailure(const MuTabImportStruct& r) {
    return "导入失败:[" + r.tabNum + "]不能导入";
}

// The steps of one form; false with the form's message when one fails.
bool ImportOneForm(MuTabImportStruct& r, const std::string& taskId, const std::string& importMode,
                   const std::string& permittedCodes, const std::function<void(int)>& progress) {
    std::string error;
    auto fail = [&](const std::string& message) {
        r.errMsg = message;
        return false;
    };
    if (r.tmpTables[0].empty())
        return fail("读取数据包数据失败，[" + r.tabNum + "]没有导入");
    bool permitted = false;
    if (!permittedCodes.empty() && !HasRow("select form_code from re_form where form_code in (" +
                                               permittedCodes + ") and form_code=" + T(r.formCode),
                                           permitted))
        return fail(FormFailure(r));
    if (!permitted)
        return fail("当前专业/角色没有权限导入[" + r.tabNum + "],请切换专业重新导入");
    if (IsFormUnderDesign(r.formCode))
        return fail("因[" + r.tabNum + "]处于设计状态中止导入。");
    if (IsFormPeriodClosed(r.formCode, r.period))
        return fail("因[" + r.tabNum + "]的" + r.period + "报告期处于关闭状态中止导入。");
    progress(1);
    LogForm(r, "表式级校验");
    if (!LoadPackageFormFiles(r, error))
        return fail("读取数据包数据失败，[" + r.tabNum + "]没有导入");
    progress(2);
    LogForm(r, "将数据包导入临时表");
    if (!CheckPackageIndicatorIds(r, error, taskId, 1))
        return fail("检验宾栏指标id合法性失败，[" + r.tabNum + "]没有导入");
    LogForm(r, "指标id合法性检验");
    if (!CheckPackageIndicatorIds(r, error, taskId, 2))
        return fail("检验主栏指标id合法性失败，[" + r.tabNum + "]没有导入");
    LogForm(r, "指标id合法性检验");
    if (!r.errMsg.empty())
        return true;
    if (!TransactMgtLevOption(r, taskId, error))
        return fail("处理管理级别范围失败,[" + r.tabNum + "]不能导入");
    if (!r.errMsg.empty())
        return true;
    progress(3);
    LogForm(r, "处理管理级别");
    if (!TransactRecodeAndLikeRecodeOption(r, taskId, importMode, error))
        return fail("处理重码选项失败,[" + r.tabNum + "]不能导入");
    if (!r.errMsg.empty())
        return true;
    progress(4);
    LogForm(r, "处理重码");
    error.clear();
    if (!TransactPrimarySecondOption(r, taskId, error))
        return fail("处理主从表限制选项失败：" + error + "；[" + r.tabNum + "]不能导入");
    progress(5);
    LogForm(r, "处理主从表限制");
    if (!TransactIndicatorRangeOption(r, error))
        return fail("处理指标范围,[" + r.tabNum + "]不能导入");
    if (!r.errMsg.empty())
        return true;
    if (!DropUnsupportedDataTypes(r, error))
        return fail("处理多余数据类型数据失败,[" + r.tabNum + "]不能导入");
    progress(6);
    LogForm(r, "处理指标范围");
    error.clear();
    if (!WriteImportedReports(r, importMode, error))
        return fail("从临时表写入正式表失败,[" + r.tabNum + "]不能导入");
    progress(7);
    LogForm(r, "写入数据库");
    error.clear();
    if (importMode == "1" || importMode == "2") {
        if (!TransferNintToNfloat(r, taskId, error))
            return fail("将系统中为nfloat型但数据包中为nint型的指标数据转储到nfloat中失败,[" + r.tabNum +
                        "]不能导入");
    }
    progress(8);
    LogForm(r, "将系统中为nfloat型但数据包中为nint型的指标数据转储到nfloat中");
    return true;
}

}  // namespace

std::string CreateDataPackageImportTask(const std::string& parameter) {
    const std::string failed = BuildFailureReply("解析文件发生错误,可能是选择文件不对!");
    const std::string badPackage = "数据包文件格式有误!";
    std::string file, fileType;
    if (!GetJsonPathValue(file, "file#", parameter, 1) || file.empty() ||
        !ReadJsonId(parameter, "file_type#", fileType))
        return failed;
    if (file.size() < 4 || UpperAscii(file.substr(file.size() - 4)) != ".ZIP")
        return failed;
    // A missing package cannot be unzipped; a device or a huge file is refused before it is read.
    std::error_code missing;
    if (!std::filesystem::exists(file, missing))
        return BuildFailureReply(badPackage);
    if (!OpenRegularFileForReading(file))
        return BuildFailureReply(kReplyFileUnreadable);
    const std::string folder = UnzipToTempFolder(file);
    StringList names;
    if (folder.empty() || !ParseNames(ListFolderFilesJson(folder), names) || names.empty())
        return BuildFailureReply(badPackage);
    if (names.size() < 3)
        return SubmitReply(false, badPackage);
    auto version = std::find(names.begin(), names.end(), "zipVerDesc.txt");
    if (version != names.end()) {
        std::string text;
        StringList supported;
        SplitByComma(Env().prefs.suportedVerId_Data, supported);
        const std::string refused = "所要导入的文件和当前系统不一致，需要升级开发包!";
        if (!ReadPackageText(folder + *version, text) || text.empty())
            return BuildFailureReply(refused);
        const std::string verId = ReadKey(text, "verId#");
        const bool known =
            !verId.empty() && std::any_of(supported.begin(), supported.end(), [&](const std::string& s) {
                return UpperAscii(TrimAsciiSpace(s)) == UpperAscii(verId);
            });
        if (!known || ReadKey(text, "zipDataType#") != "3")
            return BuildFailureReply(refused);
    }
    if (!InsertImportTask(fileType, file, kTaskStateUploaded, kTaskRunning))
        return failed;
    return SubmitReply(true, "任务创建成功");
}

std::string DataImportFindValidateInfo(const std::string& parameter) {
    const std::string failed = BuildFailureReply("获取同类表式失败！");
    StringList ids;
    std::string one;
    if (ReadJsonId(parameter, "task_id#", one))
        ids.push_back(one);
    else if (!ReadJsonIdList(parameter, "task_id#", ids) || ids.empty())
        return failed;
    RowList rows = Env().getRows("select exe_state,state from EX_TASK_QUEUE where task_id in (" +
                                 JoinTexts(ids, ",") + ")");
    if (rows.empty() || rows[0].size() < 2)
        return failed;
    auto number = [](const std::string& v) { return IsIntegerText(v) ? v : std::string("null"); };
    return "{\"state\":\"1\",\"value\":{\"exe_state\":" + number(rows[0][0]) +
           ",\"state\":" + number(rows[0][1]) + "}}";
}

std::string DataImportResetTask(const std::string& parameter) {
    const std::string failed = BuildFailureReply("重新设置导入任务失败!");
    std::string taskId;
    if (!ReadJsonId(parameter, "task_id#", taskId))
        return failed;
    // The findings go with their records: a detail row left behind would belong to no form.
    if (!Exec("update EX_TASK_QUEUE set EXE_STATE=1,DESC_GUIDE='',STATE=1 where TASK_ID = " + taskId) ||
        !DeleteTaskValidationRows({taskId}))
        return failed;
    return BuildSuccessReply("重新设置导入任务成功!");
}

bool GetDataPackageFileList(const std::string& taskId, std::string& folder, StringList& names,
                            std::string& guideName, std::string& message) {
    long long id = 0;
    RowList rows;
    if (ReadIdText(taskId, id))
        rows = Env().getRows(" select UPLOAD_FILE from EX_TASK_QUEUE where TASK_ID=" + std::to_string(id));
    if (rows.empty() || rows[0].empty()) {
        message = "在设定路径未找到数据包";
        return false;
    }
    folder = OpenRegularFileForReading(rows[0][0]) ? UnzipToTempFolder(rows[0][0]) : std::string();
    if (folder.empty()) {
        message = "数据包解压失败";
        return false;
    }
    const std::string listing = ListFolderFilesJson(folder);
    if (listing.empty()) {
        message = "数据包解压失败";
        return false;
    }
    if (!ParseNames(listing, names)) {
        message = "获取文件名数组失败";
        return false;
    }
    guideName.clear();
    for (const std::string& name : names)
        if (EndsWithIndexTxt(name))
            guideName = name;
    if (guideName.empty()) {
        message = "数据包中未找到索引文件";
        return false;
    }
    return true;
}

std::string DataImportFindDescribe(const std::string& parameter) {
    const std::string failed = BuildFailureReply("解压失败");
    std::string taskId, folder, guideName, message, guide;
    StringList names;
    if (!ReadJsonId(parameter, "task_id#", taskId))
        return BuildFailureReply("获取数据包信息失败");
    if (!GetDataPackageFileList(taskId, folder, names, guideName, message) ||
        !ReadPackageText(folder + guideName, guide))
        return failed;
    RowList elements;
    std::string tabList;
    if (!ReadGuideTabList(guide, tabList, elements, message))
        return failed;
    const std::string permitted = PermittedFormIds();
    std::string rows;
    for (const StringList& element : elements) {
        if (element.empty())
            return failed;
        StringList values;
        for (const char* key : {"tabNum#", "tabName#", "period#", "mgtLevel#", "tabCode#", "rptCount#"}) {
            values.push_back(ReadKey(element[0], key));
            if (values.back().empty())
                return failed;
        }
        StringList system(5);
        const std::string proposed = MatchPackageForm(values[0], values[4], values[1], permitted);
        if (!proposed.empty()) {
            RowList found = Env().getRows(
                "select F.form_code,F.form_name,F.form_id,T.TAB_TYPE_CODE,T.cur_period from RE_FORM F, "
                "RE_TAB_TYPE T "
                "where F.FORM_CODE=" +
                T(proposed) + " and F.TAB_TYPE_CODE=T.TAB_TYPE_CODE");
            if (!found.empty() && found[0].size() >= 5)
                system = found[0];
        }
        rows += std::string(rows.empty() ? "" : ",") + "[" + QuoteJsonText(values[0]) + "," +
                QuoteJsonText(values[1]) + "," + QuoteJsonText(values[2]) + "," + QuoteJsonText(values[3]) +
                "," + QuoteJsonText(system[0]) + "," + QuoteJsonText(system[1]) + "," +
                QuoteJsonText(system[4]) + "," + QuoteJsonText(system[3]) + "," + QuoteJsonText(values[5]) +
                "," + QuoteJsonText(system[2]) + "]";
    }
    std::string zipDate;
    if (std::find(names.begin(), names.end(), "zipVerDesc.txt") != names.end()) {
        std::string version;
        if (ReadPackageText(folder + "zipVerDesc.txt", version))
            zipDate = ReadKey(version, "zipDate#");
    }
    zipDate.erase(std::remove_if(zipDate.begin(), zipDate.end(),
                                 [](char c) { return c == ':' || c == '-' || c == ' '; }),
                  zipDate.end());
    std::string tabListJson = tabList;
    Json::Value parsed;
    if (ParseJson(tabList, parsed))
        tabListJson = WriteJsonCompact(parsed);
    std::string zipPath = QuoteJsonText(folder), slashed;
    for (char c : zipPath) {
        if (c == '/')
            slashed += '\\';
        slashed += c;
    }
    return "{\"state\":\"1\",\"value\":[" + rows + "],\"zipPath\":" + slashed +
           ",\"desc\":" + QuoteJsonText(ReadKey(guide, "readme#")) + ",\"tabList\":" + tabListJson +
           ",\"zipdate\":" + QuoteJsonText(zipDate) + "}";
}

std::string DataImportFindAKindForm(const std::string& parameter) {
    const std::string failed = BuildFailureReply("获取同类表式失败！");
    std::string fields, taskId, order;
    RowList fieldRows;
    long long index = 0;
    if (!GetJsonPathValue(fields, "field#", parameter, 1) || !ParseJsonRows(fieldRows, fields) ||
        fieldRows.empty() || !ReadJsonId(parameter, "taskId#", taskId) ||
        !ReadJsonId(parameter, "order#", order) || !ReadIdText(order, index) || index < 0)
        return failed;
    std::string columns;
    for (const StringList& row : fieldRows) {
        if (row.empty() || !IsNamePart(row[0]))
            return failed;
        columns += (columns.empty() ? "" : ",") + row[0];
    }
    std::string folder, guideName, message, guide;
    StringList names;
    if (!GetDataPackageFileList(taskId, folder, names, guideName, message))
        return BuildFailureReply("获取数据包文件列表失败");
    RowList elements;
    std::string tabList;
    if (!ReadPackageText(folder + guideName, guide))
        return BuildFailureReply("读取数据包向导文件失败");
    if (!ReadGuideTabList(guide, tabList, elements, message))
        return BuildFailureReply(message);
    if (index >= static_cast<long long>(elements.size()) || elements[index].empty())
        return failed;
    const std::string& element = elements[index][0];
    std::string tabNum, tabCode, tabName;
    if (!ReadGuideEntryKey(element, "tabNum", tabNum, message) ||
        !ReadGuideEntryKey(element, "tabCode", tabCode, message) ||
        !ReadGuideEntryKey(element, "tabName", tabName, message))
        return BuildFailureReply(message);
    const std::string permitted = PermittedFormIds();
    StringList codes;
    if (!MatchFormBy("FORM_CODE", tabNum, permitted).empty())
        codes.push_back(T(tabNum));
    std::string byType = MatchFormBy("TAB_TYPE_CODE", tabCode, permitted);
    if (!byType.empty())
        codes.push_back(T(byType));
    for (const StringList& row : Env().getRows("select FORM_CODE from RE_FORM where FORM_NAME=" + T(tabName) +
                                               " and FORM_ID in (" + permitted + ")"))
        if (!row.empty())
            codes.push_back(T(row[0]));
    return Env().queryToJson("select distinct " + columns + " from RE_FORM where FORM_CODE in (" +
                                 (codes.empty() ? std::string("NULL") : JoinTexts(codes, ",")) + ")",
                             2, 0);
}

bool BuildMuTabImportStructs(const std::string& parameter, std::string& taskId, std::string& importMode,
                             MuTabImportStructs& records, std::string& message) {
    CGSysEnv& env = Env();
    if (!ReadJsonId(parameter, "task_id#", taskId)) {
        message = "提取任务号错误";
        return false;
    }
    if (!GetJsonPathValue(importMode, "import_mode#", parameter, 1) || importMode.empty()) {
        message = "提取数据包导入模式错误";
        return false;
    }
    std::string values;
    RowList rows;
    if (!GetJsonPathValue(values, "tabs#value#", parameter, 1) || !ParseJsonRows(rows, values) ||
        rows.empty()) {
        message = "获取表式导入设置失败";
        return false;
    }
    std::string folder, guideName, guide;
    StringList names;
    if (!GetDataPackageFileList(taskId, folder, names, guideName, message)) {
        message = "获取数据包文件列表失败";
        return false;
    }
    if (!ReadPackageText(folder + guideName, guide)) {
        message = "读取数据包向导文件失败";
        return false;
    }
    std::string tabList;
    RowList elements;
    if (!ReadGuideTabList(guide, tabList, elements, message, "获取数据包向导文件中没有tabList参数"))
        return false;
    // A new run of the task replaces the findings of its earlier runs.
    message = "为每个表式设置校验ID失败";
    if (!DeleteTaskValidationRows({taskId}))
        return false;
    DropTaskPackageErrorTables(std::atoll(taskId.c_str()));
    long long key = 0;
    if (!ReadNextValidationKey(key))
        return false;
    message.clear();
    --key;  // each form takes the next
    MuTabImportStructs built;
    for (const StringList& row : rows) {
        MuTabImportStruct r;
        long long packageIndex = 0;
        if (row.size() < 5 || !ReadIdText(row[0], packageIndex) || packageIndex < 0 ||
            !IsPlainCodeText(row[1]) || !IsPlainCodeText(row[2]) ||
            !IsPlainCodeText(TrimAsciiSpace(row[3]))) {
            message = "获取表式导入设置失败";
            return false;
        }
        r.packageIndex = std::to_string(packageIndex);
        r.formCode = row[1];
        r.period = row[2];
        r.mgtLevel = TrimAsciiSpace(row[3]);
        r.tabTypeCode = GetTabTypeCodeOfForm(r.formCode);
        struct Setting {
            const char* path;
            std::string* field;
            const char* failure;
        } settings[] = {{"indicator#", &r.indicatorOption, "解析指标范围设置参数失败"},
                        {"mgt_level#", &r.mgtLevelOption, "解析管理级别范围设置参数失败"},
                        {"repeat#like_mgt_is_recode#", &r.likeMgtIsRecode, "解析管理级别相包容参数失败"},
                        {"repeat#setting#", &r.repeatSetting, "解析重码设置参数失败"},
                        {"affirm#", &r.affirm, "解析上报锁定参数失败"}};
        for (const Setting& s : settings)
            if (!GetJsonPathValue(*s.field, s.path, row[4], 1) || s.field->empty()) {
                message = s.failure;
                return false;
            }
        if (packageIndex < static_cast<long long>(elements.size()) && !elements[packageIndex].empty()) {
            const std::string& element = elements[packageIndex][0];
            std::string tabName;
            if (!ReadGuideEntryKey(element, "tabNum", r.tabNum, message) ||
                !ReadGuideEntryKey(element, "tabName", tabName, message) ||
                !ReadGuideEntryKey(element, "period", r.tabPeriod, message) ||
                !ReadGuideEntryKey(element, "mgtLevel", r.tabMgtLevel, message) ||
                !ReadGuideEntryKey(element, "tabCode", r.tabCode, message) ||
                !ReadGuideEntryKey(element, "rptCount", r.rptCount, message))
                return false;
            // The form code names work tables.
            if (!IsNamePart(r.tabNum)) {
                message = "解析数据包向导文件中tabNum参数失败";
                return false;
            }
            std::string files;
            JsonNodeInfo info;
            if (!GetJsonPathValue(files, "files#", element, 1) || files.empty() ||
                !GetJsonPathNodeInfo("", files, info)) {
                message = "解析数据包向导文件中file参数失败";
                return false;
            }
            for (const std::string& member : info.names) {
                std::string pairs;
                RowList list;
                if (!GetJsonPathValue(pairs, member + "#", files, 0) || !ParseJsonRows(list, pairs)) {
                    message = "获取数据包文件列表失败";
                    return false;
                }
                for (const StringList& pair : list) {
                    if (pair.size() < 2)
                        continue;
                    const std::string kind = UpperAscii(pair[1]);
                    for (int k = 0; k < 4; ++k)
                        if (kind == kTypes[k]) {
                            // A name cannot reach outside the folder; a member the archive lacks is
                            // named all the same, so that its load refuses the form.
                            r.files[k] = folder + MemberName(pair[0]);
                            r.tmpTables[k] = std::string(kTableFormats[k]) + taskId + "_" + r.tabNum;
                        }
                }
            }
            r.keyId = ++key;
            if (env.compileDB(
                    "insert into ex_tabs_validate(keyid,task_id,package_index,mgt_level,period,form_code,"
                    "if_pass) values(" +
                        std::to_string(r.keyId) + "," + taskId + "," + r.packageIndex + ",?,?,?,0)",
                    {r.mgtLevel, r.period, r.formCode}) != 0) {
                message = "为每个表式设置校验ID失败";
                return false;
            }
            r.isMainSubTable = env.prefs.isMainSubTable;
            if (!TryGetMainFormCode(r.formCode, "", r.mainFormCode)) {
                message = "获取表式导入设置失败";
                return false;
            }
            const std::string indF = MemberName(ReadKey(element, "indF#"));
            // Without an indicator file in the package the check is skipped.
            if (!indF.empty() && std::find(names.begin(), names.end(), indF) != names.end())
                r.indFile = folder + indF;
        }
        built.push_back(r);
    }
    // Main forms first, then sub forms with a form before those whose main form it is.
    StringList mains;
    std::vector<size_t> m, s;
    for (size_t i = 0; i < built.size(); ++i)
        (built[i].mainFormCode.empty() ? m : s).push_back(i);
    for (size_t k = 0; k < s.size(); ++k)
        for (size_t j = 0; j + 1 < s.size(); ++j)
            if (built[s[j]].formCode == built[s[k]].mainFormCode)
                std::swap(s[j], s[k]);
    for (size_t i : m)
        records.push_back(built[i]);
    for (size_t i : s)
        records.push_back(built[i]);
    return true;
}

std::string ImportDataPackage(const std::string& parameter, CProgressThreadDlg* dialog) {
    auto bar = [&](int position) { SetProgress(dialog, position); };
    Log("ExeMuTabImport_Progress开始", "--ExeMuTabImport_Progress");
    if (dialog)
        dialog->ShowProgress();
    bar(5);
    std::string taskId, importMode, message;
    MuTabImportStructs records;
    // A statement that fails anywhere in the run fails the run: none may read as "nothing".
    const unsigned long long failures = Env().failureCount();
    if (!BuildMuTabImportStructs(parameter, taskId, importMode, records, message))
        return BuildFailureReply("导入失败:" + message);
    const std::string permitted = GetPermittedFormCodes(Env().GetUserRoleId(), false);
    // The lookups above read a failed statement as "nothing".
    if (Env().failureCount() != failures)
        return BuildFailureReply("导入失败:获取表式导入设置失败");
    bar(10);
    Log("生成导入结构数组");
    const unsigned n = static_cast<unsigned>(records.size());
    for (unsigned t = 0; t < n; ++t) {
        MuTabImportStruct& r = records[t];
        auto progress = [&](int k) { bar(static_cast<int>(((t + 1) * 980 / n) * k / 8 + 10)); };
        // A form that fails after its deletions is undone whole and keeps its message.
        CSavepoint form(Env(), "package_form");
        if (!form.IsOpen() && Env().isInTransaction())
            return BuildFailureReply("设置任务执行状态失败");
        const unsigned long long formFailures = Env().failureCount();
        MuTabImportStruct kept = r;
        const bool imported = ImportOneForm(r, taskId, importMode, permitted, progress);
        // The package's data may refuse a form and the run goes on; a statement that failed ends the
        // run, whether its step failed or read the failure as nothing.
        if (Env().failureCount() != formFailures || Env().isTransactionLost())
            return BuildFailureReply(imported || r.errMsg.empty() ? FormFailure(r) : r.errMsg);
        if (imported) {
            if (Env().isInTransaction() && !form.Release())
                return BuildFailureReply("设置任务执行状态失败");
        } else {
            const std::string failure = r.errMsg;
            form.Rollback();
            r = kept;
            r.errMsg = failure;
            r.importedCount = 0;
        }
    }
    bar(990);
    Log("各表式导入完成");
    const std::string desc = BuildFormsDesc(records);
    if (Env().compileDB("update EX_TASK_QUEUE set DESC_GUIDE=?,EXE_STATE=3,STATE=10 where TASK_ID=" + taskId,
                        {desc}) != 0)
        return BuildFailureReply("设置任务执行状态失败");
    DropTaskImportTempTables(std::atoll(taskId.c_str()));
    if (Env().failureCount() != failures)
        return BuildFailureReply("设置任务执行状态失败");
    Log("ExeMuTabImport_Progress结束");
    return BuildSuccessReply("导入成功");
}

std::string DataImportImportData(const std::string& parameter) {
    return RunReplyJob(parameter, "正在执行数据导入...", ImportDataPackage, "Ok to cancel calculation",
                       "导入执行被取消");
}
