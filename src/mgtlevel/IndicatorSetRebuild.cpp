#include "mgtlevel/IndicatorSetRebuild.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "db/DelimitedText.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "indicators/SummaryCompileState.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "mgtlevel/MgtLevelCode.h"
#include "util/AsciiText.h"
#include "util/FileIo.h"
#include "util/Text.h"
#include "util/Time.h"

const char* const kIndicatorTableCreateSql =
    "CREATE TABLE IN_INDICATOR (ISET_CODE VARCHAR(20) not null, INDICATOR_ID INTEGER not null, SEQ_NUM "
    "INTEGER "
    "not null, CODE VARCHAR(25) not null, LAYER INTEGER not null check (LAYER >= 0), INDICATOR_NAME "
    "VARCHAR(100) not null, OTHERS VARCHAR(3000), INDICATOR_GUID VARCHAR(40), LOGIC_TYPE VARCHAR(10), "
    "primary "
    "key (ISET_CODE, INDICATOR_ID), foreign key (ISET_CODE) references IN_INDICATOR_SET (ISET_CODE))";

namespace {

// The column description every rebuilt set gets.
constexpr const char* kSetColumns =
    R"([{"typeName":"N","width":"6","orders":"-1","fields":"INDICATOR_ID","name":"内部编码","dot":"0"},)"
    R"({"typeName":"C","width":"20","orders":"-1","fields":"LOGIC_TYPE","name":"逻辑类型","dot":"0"},)"
    R"({"typeName":"N","width":"6","orders":"-1","fields":"SEQ_NUM","name":"顺序号","dot":"0"},)"
    R"({"typeName":"N","width":"2","orders":"-1","fields":"LAYER","name":"层次号","dot":"0"},)"
    R"({"typeName":"C","width":"20","orders":"1","fields":"CODE","name":"指标编码","dot":"0"},)"
    R"({"typeName":"C","width":"80","orders":"2","fields":"INDICATOR_NAME","name":"指标名称","dot":"0"},)"
    R"({"typeName":"C","width":"40","orders":"3","fields":"INDICATOR_GUID","name":"统一编码","dot":"0"}])";

const std::string kSucceeded = BuildSuccessReply("成功");

std::string InitFolder() {
    return CGSysEnv::GetAppPath() + "/WEBAPP/initdata/";
}

std::string SetFailed(const std::string& code) {
    return BuildFailureReply("初始化指标集" + code + "失败");
}

std::string FileRefused(const std::string& code) {
    return BuildFailureReply("指标集" + code + "的导入文件格式不符合要求");
}

// The sets index.txt lists, by code in byte order, each with its file name (empty when not given).
// No pair when the file is missing, no JSON object (a zero byte ends its text) or empty. False when it
// is there but cannot be read: a list that failed to read is no empty list.
bool ReadListedSets(std::vector<std::pair<std::string, std::string>>& sets) {
    sets.clear();
    std::string bytes;
    const FileReadFailure read = ReadWholeFile(InitFolder() + "index.txt", bytes);
    if (read == FileReadFailure::kMissing)
        return true;
    if (read != FileReadFailure::kNone)
        return false;
    const std::string text = ConvertNarrowToWide(bytes.c_str());
    StringList values;
    StringList names;
    if (!GetJsonObjectMembers(values, names, text))
        return true;
    for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
        std::string file;
        GetJsonPathValue(file, "file#", values[i], 1);
        sets.emplace_back(names[i], file);
    }
    return true;
}

// Whether the set is stored (`stored`); false when that cannot be read.
bool ReadStoredSet(const std::string& code, bool& stored) {
    return GetSysEnv().tryHasRow("select 1 from IN_INDICATOR_SET where ISET_CODE = " + QuoteSqlText(code),
                                 stored);
}

// The expression that lowers a column so that its smallest value in the table becomes 1; false when
// the smallest value cannot be read.
bool LoweredToOne(const std::string& column, const std::string& table, std::string& lowered) {
    std::string lowest;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell("select min(" + column + ") from " + table, lowest, found))
        return false;
    const int smallest = std::atoi(lowest.c_str());
    lowered = smallest > 1 ? column + "-" + std::to_string(smallest - 1) : column;
    return true;
}

// Loads a set through its work table: only the codes under the chosen level, layers by the code
// widths (lowered so the shallowest kept layer is 1), order and id by the line's place in the file.
std::string LoadSetThroughWorkTable(const std::string& code, const std::string& path,
                                    const std::string& prefix, const std::string& widths) {
    CGSysEnv& env = GetSysEnv();
    const std::string table = QuoteSqlName("TMP_" + code);
    if (!env.dropTableIfExists("TMP_" + code) ||
        !env.createTable("create table " + table +
                         "(CODE VARCHAR(30),INDICATOR_NAME VARCHAR(30),INDICATOR_GUID VARCHAR(30))"))
        return SetFailed(code);
    if (env.importDelimitedFile(path, "TMP_" + code, ",") != 0)
        return FileRefused(code);
    if (env.deleteDB("delete from " + table + " where not (" + BuildCodePrefixCondition("CODE", prefix) +
                     ")") != 0 ||
        env.updateDB("alter table " + table + " add LAYER NUMBER(2)") != 0 ||
        env.updateDB("alter table " + table + " add SEQ_NUM NUMBER(10)") != 0)
        return SetFailed(code);
    std::string lengths;
    int sum = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        sum += widths[i] - '0';
        if (env.updateDB("update " + table + " set LAYER=" + std::to_string(i + 1) +
                         " where length(trim(CODE))=" + std::to_string(sum)) != 0)
            return SetFailed(code);
        lengths += (i ? "," : "") + std::to_string(sum);
    }
    bool allFit = false;
    if (!lengths.empty() &&
        !env.tryIsCountZero(
            "select count(*) from " + table + " where length(trim(CODE)) not in (" + lengths + ")", allFit))
        return SetFailed(code);
    if (!allFit)
        return BuildFailureReply("指标集" + code + "导入文件格式不符合要求");
    std::string layer, order;
    if (!LoweredToOne("LAYER", table, layer) ||
        env.updateDB("update " + table + " set SEQ_NUM = rowid") != 0 ||
        !LoweredToOne("SEQ_NUM", table, order))
        return SetFailed(code);
    if (env.insertDB("insert into IN_INDICATOR(ISET_CODE,LAYER,SEQ_NUM,CODE,INDICATOR_NAME,INDICATOR_GUID,"
                     "INDICATOR_ID) select " +
                     QuoteSqlText(code) + "," + layer + "," + order + ",CODE,INDICATOR_NAME,INDICATOR_GUID," +
                     order + " from " + table) != 0 ||
        !env.dropTableIfExists("TMP_" + code))
        return SetFailed(code);
    return std::string();
}

std::string RebuildSet(const std::string& code, const std::string& file, const std::string& prefix,
                       const std::string& widths, const std::string& stamp) {
    CGSysEnv& env = GetSysEnv();
    std::string path = InitFolder() + file;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    // A file that cannot be read would load nothing and leave the set empty. Only opened here: the load
    // reads it once, and judges its encoding from what it read.
    if (file.empty() || ProbeFileForReading(path) != FileReadFailure::kNone)
        return SetFailed(code);
    if (EqualsNoCaseAscii(code, "DZM")) {
        env.TimeCostRecord("--InitIset", "importDZM begin");
        if (ImportIndicatorFile(path, code, ",", prefix) != 0)
            return FileRefused(code);
        env.TimeCostRecord("--InitIset", "importDZM end");
    } else {
        const std::string loaded = LoadSetThroughWorkTable(code, path, prefix, widths);
        if (!loaded.empty())
            return loaded;
    }
    if (env.updateDB("update IN_INDICATOR_SET set STRU_DESC=" + QuoteSqlText(kSetColumns) +
                     ",last_modify=" + stamp + " where ISET_CODE=" + QuoteSqlText(code)) != 0)
        return SetFailed(code);
    const std::string marked = MarkSummaryTablesUncompiled(code);
    return marked.empty() ? std::string() : BuildFailureReply(marked);
}

}  // namespace

std::string InitIset(const std::string& parameter) {
    std::string code;
    GetJsonPathValue(code, "mgt_level_code#", parameter, 1);
    if (code.empty())
        return BuildBadParameterReply();
    std::vector<std::pair<std::string, std::string>> listed;
    if (!ReadListedSets(listed))
        return BuildFailureReply("初始化指标集失败");
    if (listed.empty())
        return kSucceeded;
    std::string widths;
    if (!ReadMgtLevelWidths(widths) || widths.empty())
        return BuildFailureReply("初始化指标集失败");
    const std::string prefix = TrimAsciiSpace(code);
    const std::string stamp = std::to_string(GetCurrentTimeMs());

    // Only the listed sets that are stored lose their rows; the rows of a set without a definition stay.
    std::vector<std::pair<std::string, std::string>> sets;
    std::string keep;
    for (const auto& set : listed) {
        bool stored = false;
        if (!ReadStoredSet(set.first, stored))
            return BuildFailureReply("初始化指标集失败");
        if (!stored)
            continue;
        sets.push_back(set);
        keep += std::string(keep.empty() ? "" : " and") + " iset_code<>" + QuoteSqlText(set.first);
    }
    CGSysEnv& env = GetSysEnv();
    env.TimeCostRecord("--InitIset", "清空DZM等指标集 begin");
    if (env.updateDB("alter table IN_INDICATOR rename to IN_INDICATOR_TEMPT;" +
                     std::string(kIndicatorTableCreateSql) + ";CREATE INDEX R_SET_INDICT_FK_" + stamp +
                     " on IN_INDICATOR (ISET_CODE ASC);insert into IN_INDICATOR select * from "
                     "in_indicator_tempt where" +
                     (keep.empty() ? std::string(" 1") : keep) +
                     ";drop table if exists IN_INDICATOR_TEMPT;") != 0)
        return BuildFailureReply("清空DZM等指标集失败");
    env.TimeCostRecord("--InitIset", "清空DZM等指标集 end");

    for (const auto& [setCode, file] : sets) {
        const std::string failed = RebuildSet(setCode, file, prefix, widths, stamp);
        if (!failed.empty())
            return failed;
    }
    env.TimeCostRecord("--InitIset", "处理指标集end");
    return kSucceeded;
}
