#include "rulepackage/RuleImportUpload.h"

#include <filesystem>
#include <system_error>

#include "db/RuleFileReader.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/FormPageBounds.h"
#include "forms/PeriodCodes.h"
#include "indicators/TaskRecord.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "rulepackage/RulePackageFiles.h"
#include "util/AsciiText.h"
#include "util/FileIo.h"
#include "util/Files.h"
#include "util/InfoZip.h"
#include "util/JsonText.h"
#include "util/Time.h"

namespace {

const char* const kStagingPrefixes[] = {
    "Temp_RuleImp_Ind_",  "Temp_RuleImp_Iset_",  "Temp_RuleImp_Rule_",         "Temp_RuleImp_Summary_",
    "Temp_RuleImp_Calc_", "Temp_RuleImp_Check_", "Temp_RuleImp_CheckFormula_", "Temp_RuleImp_PriUni_",
    "Temp_RuleImp_TabType_",
};

std::string CurrentFolder() {
    return GetRuleImportFolder(GetSysEnv().GetSpecCode());
}

std::string Table(const char* prefix) {
    return RuleImportTableName(prefix, GetSysEnv().GetSpecCode());
}

// A section's guide member and its index text. False with `reply` set when loading ends here: {"state":"1"}
// for a section the package does not carry, the reader's status otherwise.
bool ReadSectionIndex(const std::string& guide, const char* key, std::string& index, std::string& reply) {
    reply = BuildSuccessReply();
    const std::string section = TrimAsciiSpace(ReadJsonPathText(guide, key));
    if (section.empty())
        return false;
    const std::string indexFile = TrimAsciiSpace(ReadJsonPathText(section, "indexFile#"));
    if (indexFile.empty())
        return false;
    if (!IsPlainFileName(indexFile)) {
        reply = BuildFailureReply("制度包中的文件名" + indexFile + "不符要求");
        return false;
    }
    reply = ReadFileToString(CurrentFolder() + indexFile, index);
    return reply == kReplySuccessState;
}

// One staging table from an index: created with the column list at `inxKey`, filled from the data file
// at `dataKey`, then given its added columns. The empty text when made; otherwise the failure reply.
// `skipped` is set when the index names no data or no columns (nothing is made).
struct StagingTable {
    const char* prefix;
    const char* inxKey;
    const char* dataKey;
    std::vector<const char*> addedColumns;
    const char* createFailure;
    const char* loadFailure;
};

std::string MakeStagingTable(const std::string& index, const StagingTable& spec, bool mayBeSkipped,
                             bool& skipped) {
    CGSysEnv& db = GetSysEnv();
    skipped = false;
    const std::string dataFile = TrimAsciiSpace(ReadJsonPathText(index, spec.dataKey));
    const std::string inx = TrimAsciiSpace(ReadJsonPathText(index, spec.inxKey));
    if (mayBeSkipped && (dataFile.empty() || inx.empty())) {
        skipped = true;
        return "";
    }
    std::string columns;
    if (!ReadColumnList(inx, columns))
        return BuildFailureReply(std::string(spec.createFailure) + "：列名不符要求");
    const std::string table = Table(spec.prefix);
    if (!db.createTable(" create table " + table + "(" + columns + ")"))
        return BuildFailureReply(spec.createFailure);
    if (!IsPlainFileName(dataFile) || db.importDelimitedFileInCodePage(CurrentFolder() + dataFile, table, "\t") != 0)
        return BuildFailureReply(spec.loadFailure);
    StringList alters;
    for (const char* column : spec.addedColumns)
        alters.push_back("alter table " + table + " add " + column);
    if (db.compileDB(alters) != 0)
        return BuildFailureReply(spec.createFailure);
    return "";
}

// The clob entries of the index, each with at least `minimum` items, their file items read. The rows
// to bind: the texts of items 1.. in order, then the code (item 0). False with `reply` set on failure.
bool ReadClobTexts(const std::string& index, size_t minimum, size_t maximum, const char* loadFailure,
                   RowList& bound, std::string& reply) {
    RowList entries;
    ParseJsonRows(entries, ReadJsonPathText(index, "clobFile#"));
    for (const StringList& entry : entries) {
        if (entry.size() < minimum) {
            reply = BuildFailureReply(loadFailure);
            return false;
        }
        StringList row;
        for (size_t i = 1; i < maximum; ++i) {
            std::string text;
            if (i < entry.size()) {
                if (!IsPlainFileName(entry[i])) {
                    reply = BuildFailureReply("制度包中的文件名" + entry[i] + "不符要求");
                    return false;
                }
                reply = ReadFileToString(CurrentFolder() + entry[i], text);
                if (reply != kReplySuccessState)
                    return false;
            }
            row.push_back(text);
        }
        row.push_back(entry[0]);
        bound.push_back(std::move(row));
    }
    reply = BuildSuccessReply();
    return true;
}

std::string LoadClobSection(const char* key, const StagingTable& spec, size_t minimum, size_t maximum,
                            const std::string& update, const std::string& guide) {
    std::string index, reply;
    if (!ReadSectionIndex(guide, key, index, reply))
        return reply;
    bool skipped = false;
    reply = MakeStagingTable(index, spec, true, skipped);
    if (skipped)
        return BuildSuccessReply();
    if (!reply.empty())
        return reply;
    RowList bound;
    if (!ReadClobTexts(index, minimum, maximum, spec.loadFailure, bound, reply))
        return reply;
    if (GetSysEnv().compileMulDB("update " + Table(spec.prefix) + " set " + update, bound) != 0)
        return BuildFailureReply(spec.loadFailure);
    return BuildSuccessReply();
}

bool IsIdentifierChar(char c, bool first) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (!first && c >= '0' && c <= '9');
}

// Rewrites the long dates of the rows (key, kind, date 1, date 2) with one bound update.
std::string NormalizeRows(const RowList& rows, const std::string& update, const char* failure) {
    RowList bound;
    for (const StringList& row : rows) {
        std::string first, second;
        if (!NormalizeImportDate(row[1], row[2], first) || !NormalizeImportDate(row[1], row[3], second))
            return BuildFailureReply(std::string(failure) + "：" + row[0] + "的日期不是时间戳");
        bound.push_back({first, second, row[0]});
    }
    if (GetSysEnv().compileMulDB(update, bound) != 0)
        return BuildFailureReply(failure);
    return BuildSuccessReply();
}

}  // namespace

std::string RuleImportTableName(const char* prefix, const std::string& specCode) {
    return prefix + specCode;
}

void DropRuleImportTempTables() {
    CGSysEnv& db = GetSysEnv();
    for (const char* prefix : kStagingPrefixes)
        db.dropTableIfExists(Table(prefix));
}

bool ReadColumnList(const std::string& text, std::string& columns) {
    columns.clear();
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        const std::string name = TrimAsciiSpace(
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (name.empty() || name.size() > 64)
            return false;
        for (size_t i = 0; i < name.size(); ++i)
            if (!IsIdentifierChar(name[i], i == 0))
                return false;
        columns += (columns.empty() ? "" : ",") + name;
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

bool NormalizeImportDate(const std::string& kind, const std::string& date, std::string& out) {
    out = date;
    if (date.size() <= 8)
        return true;
    // Milliseconds since 1970, at most 15 digits (the formatter takes less than 10^16).
    if (date.size() > 15 || !IsDigitText(date.c_str()))
        return false;
    const std::string day = FormatMsTextDateTime(date, 10);
    if (day.empty())
        return false;
    out = ConvertDateToPeriodCode(kind, day);
    return true;
}

std::string LoadIndicatorSection(const std::string& guide) {
    std::string index, reply;
    if (!ReadSectionIndex(guide, "indicator#", index, reply))
        return reply;
    bool skipped = false;
    reply = MakeStagingTable(index,
                             {"Temp_RuleImp_Ind_",
                              "inx#",
                              "dataFile#",
                              {"impFlag INTEGER"},
                              "创建导入用临时表(指标)失败",
                              "导入临时表(指标)失败"},
                             true, skipped);
    if (skipped)
        return BuildSuccessReply();
    if (!reply.empty())
        return reply;
    CGSysEnv& db = GetSysEnv();
    const std::string sets = Table("Temp_RuleImp_Iset_");
    if (!db.createTable(" create table " + sets +
                        "(ISET_CODE            VARCHAR(20),STRU_DESC_F          LONG VARCHAR);"))
        return BuildFailureReply("创建导入用临时表(指标集)失败");
    RowList entries, bound;
    ParseJsonRows(entries, ReadJsonPathText(index, "clobFile#"));
    for (const StringList& entry : entries) {
        // The import reads the file the row names from the work folder.
        if (entry.size() < 2 || !IsPlainFileName(entry[1]))
            return BuildFailureReply("导入临时表(指标集)失败");
        bound.push_back({entry[0], entry[1]});
    }
    if (db.compileMulDB("insert into " + sets + "(ISET_CODE,STRU_DESC_F) values(?,?)", bound) != 0)
        return BuildFailureReply("导入临时表(指标集)失败");
    return BuildSuccessReply();
}

namespace {

// The report types' names: a member of their own in the rule index, or (packages of one earlier round)
// a last column of the forms' file. Either way they end in the forms' staging table as tab_type_name;
// a package with neither leaves the column out.
std::string LoadTabTypeNames(const std::string& index) {
    const char* failure = "导入临时表(表种)失败";
    bool skipped = false;
    std::string reply = MakeStagingTable(
        index, {"Temp_RuleImp_TabType_", "inx_tab_type#", "dataFile_tab_type#", {}, failure, failure}, true,
        skipped);
    if (skipped)
        return BuildSuccessReply();
    if (!reply.empty())
        return reply;
    CGSysEnv& db = GetSysEnv();
    const std::string forms = Table("Temp_RuleImp_Rule_");
    const std::string types = Table("Temp_RuleImp_TabType_");
    bool named = false, hasName = false;
    if (!db.tryHasRow("select 1 from pragma_table_info(" + QuoteSqlText(forms) +
                          ") where upper(name)='TAB_TYPE_NAME'",
                      named) ||
        !db.tryHasRow("select 1 from pragma_table_info(" + QuoteSqlText(types) +
                          ") where upper(name)='TAB_TYPE_NAME'",
                      hasName) ||
        !hasName)
        return BuildFailureReply(failure);
    if ((!named && db.updateDB("alter table " + forms + " add tab_type_name") != 0) ||
        db.updateDB("update " + forms + " set tab_type_name=(select max(T.tab_type_name) from " + types +
                    " T where T.tab_type_code=" + forms + ".tab_type_code) where exists (select 1 from " +
                    types + " T where T.tab_type_code=" + forms + ".tab_type_code)") != 0)
        return BuildFailureReply(failure);
    return BuildSuccessReply();
}

}  // namespace

std::string LoadRuleSection(const std::string& guide) {
    std::string index, reply;
    if (!ReadSectionIndex(guide, "rule#", index, reply))
        return reply;
    const char* createFailure = "创建导入用临时表(制度报表)失败";
    const char* loadFailure = "导入临时表(制度报表)失败";
    bool skipped = false;
    reply = MakeStagingTable(
        index,
        {"Temp_RuleImp_Rule_",
         "inx#",
         "dataFile#",
         {"FORM_LOOK LONG VARCHAR", "STRU_DESC LONG VARCHAR", "SCRIPT_CHK LONG VARCHAR",
          "sys_form_code VARCHAR(20)", "sys_rule_code VARCHAR(20)", "impFlag INTEGER", "RENEWED INTEGER"},
         createFailure,
         loadFailure},
        true, skipped);
    if (skipped)
        return BuildSuccessReply();
    if (!reply.empty())
        return reply;
    RowList bound;
    if (!ReadClobTexts(index, 4, 4, loadFailure, bound, reply))
        return reply;
    // A form's page the data-entry pages could not open is refused with the package.
    for (const StringList& row : bound)
        if (const std::string refusal = RefuseFormPageText(row[0]); !refusal.empty())
            return BuildFailureReply("制度包中表" + row.back() + "的" + refusal);
    CGSysEnv& db = GetSysEnv();
    if (db.compileMulDB("update " + Table("Temp_RuleImp_Rule_") +
                            " set FORM_LOOK=?, STRU_DESC=?, SCRIPT_CHK=? where FORM_CODE=?",
                        bound) != 0)
        return BuildFailureReply(loadFailure);
    reply = MakeStagingTable(index,
                             {"Temp_RuleImp_PriUni_",
                              "inx_pri_uni#",
                              "dataFile_pri_uni#",
                              {"impFlag INTEGER"},
                              "创建导入用临时表(主附表)失败",
                              "导入临时表(主附表)失败"},
                             true, skipped);
    if (!reply.empty())
        return reply;
    return LoadTabTypeNames(index);
}

std::string LoadSummarySection(const std::string& guide) {
    return LoadClobSection("summary#",
                           {"Temp_RuleImp_Summary_",
                            "inx#",
                            "dataFile#",
                            {"STYLE LONG VARCHAR", "sys_class_code VARCHAR(20)", "sys_table_code VARCHAR(20)",
                             "impFlag INTEGER"},
                            "创建导入用临时表(汇总表)失败",
                            "导入临时表(汇总表)失败"},
                           2, 2, "STYLE=? where table_code=?", guide);
}

std::string LoadCheckSection(const std::string& guide) {
    std::string reply =
        LoadClobSection("check#",
                        {"Temp_RuleImp_Check_",
                         "ck_check_inx#",
                         "ck_check_dataFile#",
                         {"CHECK_TXT LONG VARCHAR", "DATASOURCE LONG VARBINARY", "sys_check_code VARCHAR(20)",
                          "sys_form_code VARCHAR(20)", "option integer", "impFlag INTEGER"},
                         "创建导入用临时表(审核公式)失败",
                         "导入临时表(审核公式)失败"},
                        3, 3, "CHECK_TXT=?,DATASOURCE=? where CHECK_CODE=?", guide);
    if (reply != kReplySuccessState || !GetSysEnv().hasTable(Table("Temp_RuleImp_Check_")))
        return reply;
    std::string index;
    if (!ReadSectionIndex(guide, "check#", index, reply))
        return reply;
    bool skipped = false;
    reply = MakeStagingTable(index,
                             {"Temp_RuleImp_CheckFormula_",
                              "ck_check_formula_inx#",
                              "ck_check_formula_dataFile#",
                              {"SYS_FORMULA_NUM VARCHAR(20)", "impFlag INTEGER"},
                              "创建导入用临时表(审核公式列表)失败",
                              "导入临时表(审核公式列表)失败"},
                             false, skipped);
    return reply.empty() ? BuildSuccessReply() : reply;
}

std::string LoadCalcSection(const std::string& guide) {
    return LoadClobSection(
        "calc#",
        {"Temp_RuleImp_Calc_",
         "inx#",
         "dataFile#",
         {"CALC_TXT LONG VARBINARY", "CALC_COMPILE LONG VARBINARY", "calc_js LONG VARBINARY",
          "sys_form_code VARCHAR(20)", "sys_calc_formula_code VARCHAR(20)", "impFlag INTEGER"},
         "创建导入用临时表(计算公式)失败",
         "导入临时表(计算公式)失败"},
        3, 4, "CALC_TXT=?,CALC_COMPILE=?,calc_js=? where calc_formula_code=?", guide);
}

std::string NormalizeImportDates(const std::string& guide) {
    CGSysEnv& db = GetSysEnv();
    const std::string forms = Table("Temp_RuleImp_Rule_");
    const std::string checks = Table("Temp_RuleImp_Check_");
    const std::string calcs = Table("Temp_RuleImp_Calc_");
    const bool hasForms = db.hasTable(forms);
    if (hasForms) {
        RowList rows;
        if (!SelectRows(db,
                        "select form_id as Para, rpt_period, BEGIN_DATE, END_DATE from " + forms +
                            " where length(BEGIN_DATE)>8 or length(END_DATE)>8",
                        {}, rows))
            return BuildFailureReply("调整临时表中表式的起止时间失败!");
        const std::string reply =
            NormalizeRows(rows, "update " + forms + " set BEGIN_DATE=?, END_DATE=? where form_id=?",
                          "调整临时表中表式的起止时间失败!");
        if (reply != kReplySuccessState)
            return reply;
    }
    if (hasForms && db.hasTable(checks)) {
        RowList rows;
        if (!SelectRows(db,
                        "select C.check_code as Para, F.rpt_period, C.BEGIN_DATE, C.END_DATE from " + checks +
                            " C, " + forms +
                            " F where (length(C.BEGIN_DATE)>8 or length(C.END_DATE)>8) and "
                            "C.check_object=F.form_code",
                        {}, rows))
            return BuildFailureReply("调整临时表中审核公式的起止时间失败!");
        const std::string reply =
            NormalizeRows(rows, "update " + checks + " set BEGIN_DATE=?, END_DATE=? where check_code=?",
                          "调整临时表中审核公式的起止时间失败!");
        if (reply != kReplySuccessState)
            return reply;
    }
    if (!hasForms || !db.hasTable(calcs))
        return BuildSuccessReply();
    // The guide pairs each formula with its form.
    StringList columns;
    RowList pairs, bound;
    ParseJsonTable(columns, pairs, ReadJsonPathText(guide, "calc#calc_formulas#"));
    for (const StringList& pair : pairs)
        if (pair.size() >= 2)
            bound.push_back({pair[0], pair[1]});
    if (!LoadCodeTable(db, "rx_calc_form", {"form_id", "calc_formula_id"}, bound))
        return BuildFailureReply("调整临时表中计算公式的起止时间失败!");
    RowList rows;
    const bool read =
        SelectRows(db,
                   "select C.calc_formula_id as Para, F.rpt_period, C.START_TIME, C.END_TIME from " + calcs +
                       " C, temp.rx_calc_form T, " + forms +
                       " F where (length(C.START_TIME)>8 or length(C.END_TIME)>8) "
                       "and C.calc_formula_id=T.calc_formula_id and T.form_id=F.form_id",
                   {}, rows);
    DropCodeTable(db, "rx_calc_form");
    if (!read)
        return BuildFailureReply("调整临时表中计算公式的起止时间失败!");
    return NormalizeRows(rows, "update " + calcs + " set START_TIME=?, END_TIME=? where calc_formula_id=?",
                         "调整临时表中计算公式的起止时间失败!");
}

namespace {

constexpr const char* kNoGuide = "制度包中向导文件不存在";
constexpr const char* kGuideUnreadable = "读取制度包中向导文件失败";

// Unpacks the package into the emptied work folder and loads it into the staging tables and the task
// row. The reply of the upload.
std::string UnpackAndLoadPackage(const std::string& package, const std::string& folder,
                                 const std::string& specCode) {
    CGSysEnv& env = GetSysEnv();
    // Nothing of a package that does not unpack whole is read. One that cannot be read (missing, no
    // whole zip, damaged) holds no guide; one whose members cannot be written whole is refused.
    UnzipFailure unzipped = UnzipFailure::kNone;
    if (UnzipFile(ConvertWideToNarrow(package), ConvertWideToNarrow(ToSlashFolder(folder)), &unzipped) != 1) {
        env.DeleteTempPathOrFile();
        return BuildFailureReply(unzipped == UnzipFailure::kTooLarge     ? kArchiveTooLargeText
                                 : unzipped == UnzipFailure::kNotWritten ? kGuideUnreadable
                                                                         : kNoGuide);
    }

    std::string version;
    const std::string versionStatus = ReadFileToString(folder + kPackageVersionFile, version);
    if (versionStatus == kReplySuccessState) {
        const std::string verId = ReadJsonPathText(version, "verId#");
        StringList supported;
        SplitBySeparator(env.prefs.suportedVerId_Rule, ",", supported);
        bool found = false;
        for (const std::string& entry : supported)
            found = found || ContainsAllItems({verId}, {TrimAsciiSpace(entry)});
        if (!found)
            return BuildFailureReply("所要导入的文件和当前系统不一致，需要升级开发包!");
    } else if (versionStatus != BuildFailureReply("文件不存在")) {
        return BuildFailureReply("读取制度包中版本描述文件失败");
    }

    std::string guide;
    const std::string guideStatus = ReadFileToString(folder + kPackageGuideFile, guide);
    if (guideStatus != kReplySuccessState) {
        env.DeleteTempPathOrFile();
        return BuildFailureReply(guideStatus == BuildFailureReply("文件不存在") ? kNoGuide
                                                                                : kGuideUnreadable);
    }

    // Earlier import rows of the key go, so the guide and the import always read this package.
    const CTaskKey key = CurrentTaskKey(kTaskImport, kTaskRulePackage);
    if (DeleteTaskRecord(env, key) != 0 ||
        env.compileDB(
            " insert into EX_TASK_QUEUE(TASK_ID,USR_ID,STATE,EXE_STATE,MODEL_TYPE,BUSI_TYPE,UPLOAD_FILE,"
            "INIT_GUIDE,SPE_CODE) values(( select ifnull(max(TASK_ID),0)+1 from "
            "EX_TASK_QUEUE),?,4,1,1,4,?,?,?)",
            {key.userId, package, guide, specCode}) != 0)
        return BuildFailureReply("插入导入导出任务队列失败");
    DropRuleImportTempTables();
    for (auto step : {LoadIndicatorSection, LoadRuleSection, LoadSummarySection, LoadCheckSection,
                      LoadCalcSection, NormalizeImportDates}) {
        const std::string status = step(guide);
        if (status != kReplySuccessState)
            return status;
    }
    if (env.compileDB("update EX_TASK_QUEUE set STATE=1, TASK_END_TIME=? where USR_ID=? and MODEL_TYPE=1 and "
                      "BUSI_TYPE=4 and SPE_CODE=?",
                      {std::to_string(GetCurrentTimeMs()), key.userId, specCode}) != 0)
        return BuildFailureReply("修改导入状态为'设置'失败");
    return BuildSuccessReply("成功");
}

}  // namespace

std::string RuleImportUploadFile(const std::string& parameter) {
    CGSysEnv& env = GetSysEnv();
    const std::string package = ReadJsonPathText(parameter, "file#");
    const std::string specCode = env.GetSpecCode();
    std::error_code error;
    // A missing package holds no guide (the unzip says so); one there that cannot be read is refused.
    const FileReadFailure probe = package.empty() ? FileReadFailure::kMissing : ProbeFileForReading(package);
    if (probe != FileReadFailure::kNone && probe != FileReadFailure::kMissing)
        return BuildFailureReply(kReplyFileUnreadable);
    const std::string folder = GetRuleImportFolder(specCode);
    if (!IsPlainFileName(specCode))
        return BuildFailureReply("生成导入临时目录失败");
    // The package uploaded before, which the task row names, comes back with the roll-back of a failed
    // upload, a kill before the commit included.
    if (!env.KeepFilesForCommit(ToSlashFolder(folder)))
        return BuildFailureReply("生成导入临时目录失败");
    if (std::filesystem::exists(ToSlashFolder(folder), error))
        DeleteFolderRecursive(ToSlashFolder(folder));
    // Not registered as a temporary folder: a cleaning command must not take it before the import.
    if (MakeSubFolders(CGSysEnv::GetAppPath(), "Export/RuleImpTemp/" + specCode + "/") != 1)
        return BuildFailureReply("生成导入临时目录失败");
    return UnpackAndLoadPackage(package, folder, specCode);
}

std::string RuleImportGetImportContent(const std::string&) {
    StringList values;
    bool found = false;
    if (!ReadTaskRecord(GetSysEnv(), CurrentTaskKey(kTaskImport, kTaskRulePackage), "INIT_GUIDE", values,
                        found) ||
        !found)
        return BuildFailureReply("获取压缩包向导文件内容失败");
    if (values[0].empty())
        return BuildFailureReply("导入制度包的向导文件内容不能为空！");
    return BuildSuccessReplyJson(EmbedJsonText(values[0]));
}
