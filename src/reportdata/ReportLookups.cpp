#include "reportdata/ReportLookups.h"

#include <filesystem>
#include <system_error>

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/PeriodQueries.h"
#include "periods/ReportSelection.h"
#include "reportdata/ReportQueries.h"
#include "users/Speciality.h"
#include "util/AsciiText.h"
#include "util/FileIo.h"
#include "util/JsonText.h"

namespace {

constexpr const char* kNameLookupFailed = "获取主表的报表名称失败";
// How many level names a layer's name lists before it counts the rest.
constexpr size_t kNamedLevels = 3;

// The unit name (YID 10) of the first report the index selection finds (`found` false when it has
// none); false when a read fails.
bool FindReportName(const std::string& tabTypeId, const std::string& period, const std::string& codes,
                    const std::string& level, const std::string& headerYid, bool& found, std::string& name) {
    found = false;
    name.clear();
    const CMainReadWatch watch;
    const std::string vids = BuildReportIndexQuery(tabTypeId, period, codes, level, 1, "", "VID", 0);
    const std::string cells =
        vids.empty() ? std::string()
                     : BuildReportDataQuery(tabTypeId, QuoteSqlText(period), codes, level, "CCHAR", 1,
                                            " select vid from (" + vids + ") ",
                                            " sid = 0 and xid = 0 and yid = " + headerYid + " ", "", "");
    if (watch.failed())
        return false;
    RowList rows;
    if (cells.empty())
        return true;
    if (!QueryRows("select VAL from (" + cells + ")", rows))
        return false;
    found = !rows.empty();
    if (found)
        name = rows[0][0];
    return true;
}

std::string QuotedCode(const std::string& code) {
    return code.empty() ? std::string() : QuoteSqlText(code);
}

}  // namespace

std::string ReportEditFindMgtLevelName(const std::string&) {
    RowList levels;
    if (!QueryRows("select levels from in_indicator_set where iset_code = 'MGT_LEVEL'", levels) ||
        levels.empty())
        return BuildFailureReply(kReplyFailed);
    StringList pieces, names;
    SplitByComma(levels[0][0], pieces);
    for (const std::string& piece : pieces)
        if (!piece.empty())
            names.push_back(piece);
    RowList layers;
    if (!QueryRows("select a.LAYER from US_MGT_LEVEL a,US_MGT_LEVEL b where b.MGT_LEVEL_CODE = " +
                       QuoteSqlText(GetSysEnv().GetManagementLevelCode()) +
                       " and a.LAYER >= b.LAYER group by a.LAYER",
                   layers))
        return BuildFailureReply(kReplyFailed);
    // The layer names of the installation are a general guess; the levels a layer holds name it as the
    // tree stands.
    const std::string below = QuoteSqlPattern(TrimAsciiSpace(GetSysEnv().GetManagementLevelCode()) + "%");
    std::string items;
    for (const StringList& layer : layers) {
        // A layer without a name in LEVELS gets an empty one.
        const long long number = IsIntegerText(layer[0]) ? std::atoll(layer[0].c_str()) : 0;
        const std::string name =
            number >= 1 && number <= static_cast<long long>(names.size()) ? names[number - 1] : std::string();
        RowList levelNames;
        if (!QueryRows("select MGT_LEVEL_NAME from US_MGT_LEVEL where LAYER = " + QuoteSqlText(layer[0]) +
                           " and MGT_LEVEL_CODE like " + below + " order by ORDER_NUM, MGT_LEVEL_CODE",
                       levelNames))
            return BuildFailureReply(kReplyFailed);
        std::string spelt;
        for (size_t i = 0; i < levelNames.size() && i < kNamedLevels; ++i)
            spelt += (i ? "、" : "") + levelNames[i][0];
        if (levelNames.size() > kNamedLevels)
            spelt += "等" + std::to_string(levelNames.size()) + "个";
        items += (items.empty() ? "[" : ",[") + QuoteJsonText(layer[0]) + "," + QuoteJsonText(name) + "," +
                 QuoteJsonText(spelt) + "]";
    }
    return R"({"state":"1","field":["layer","mgt_level_name","level_names"],"value":[)" + items + "]}";
}

std::string CheckFindScriptChk(const std::string& parameter) {
    const std::string formCode = ReadJsonPathText(parameter, "form_code#");
    if (formCode.empty())
        return BuildFailureReply("传入参数不正确");
    RowList rows;
    if (!QueryRows("select SCRIPT_CHK from RE_FORM where FORM_CODE = " + QuoteSqlText(formCode), rows) ||
        rows.empty())
        return BuildFailureReply("获取脚本审核失败!");
    // The script is JSON for the entry page; one that is not goes out as a text rather than breaking
    // the reply.
    Json::Value script;
    const std::string& text = rows[0][0];
    const std::string value = text.empty()              ? std::string("{}")
                              : ParseJson(text, script) ? WriteJsonCompact(script)
                                                        : QuoteJsonText(text);
    return BuildSuccessReplyJson(value);
}

std::string DataEditValidateInputed(const std::string& parameter) {
    const std::string formCode = ReadJsonPathText(parameter, "form_code#");
    const std::string rptCode = ReadJsonPathText(parameter, "rpt_code#");
    RowList types;
    if (!QueryRows("select tab_type_id from re_tab_type ttab,re_form tfm where "
                   "tfm.tab_type_code=ttab.tab_type_code and tfm.form_code=" +
                       QuoteSqlText(formCode),
                   types) ||
        types.empty() || !IsIntegerText(types[0][0]))
        return BuildFailureReply(kNameLookupFailed);
    const std::string& tabTypeId = types[0][0];
    std::string period;
    if (!TryGetCurPeriodOfTabTypes(tabTypeId, period))
        return BuildFailureReply(kNameLookupFailed);
    period = TrimAsciiSpace(period);
    if (period.empty())
        return BuildFailureReply("主表没有设置报告期，请先设置报告期再录入");
    const std::string level = GetSysEnv().GetManagementLevelCode();
    const std::string codes = QuotedCode(rptCode);
    bool found = false;
    std::string name;
    if (!FindReportName(tabTypeId, period, codes, level, "10", found, name))
        return BuildFailureReply(kNameLookupFailed);
    if (found)
        return R"({"state":"1","value":{"exited":"1","rpt_name":)" + QuoteJsonText(name) + "}}";
    if (!FindReportName(tabTypeId, period, codes, level, "1", found, name))
        return BuildFailureReply(kNameLookupFailed);
    if (found)
        return R"({"state":"1","value":{"exited":"1","rpt_name":""}})";
    return R"({"state":"1","value":{"exited":"0","rpt_name":""}})";
}

std::string OtherCheckFindRptByCode(const std::string& parameter) {
    const std::string formId = ReadJsonPathText(parameter, "form_id#");
    std::string period = ReadJsonPathText(parameter, "period#");
    RowList codes;
    ParseJsonRows(codes, ReadJsonPathText(parameter, "rpt_code#"));
    RowList types;
    if (!QueryRows("select tab_type_id from re_tab_type ttab,re_form tfm where "
                   "tfm.tab_type_code=ttab.tab_type_code and tfm.form_id=" +
                       QuoteSqlText(formId),
                   types) ||
        types.empty() || !IsIntegerText(types[0][0]))
        return BuildFailureReply(kNameLookupFailed);
    const std::string& tabTypeId = types[0][0];
    if (period.empty()) {
        if (!TryGetCurPeriodOfTabTypes(tabTypeId, period))
            return BuildFailureReply(kNameLookupFailed);
        period = TrimAsciiSpace(period);
    }
    if (period.empty())
        return BuildFailureReply("没有设置报告期");
    const std::string level = GetSysEnv().GetManagementLevelCode();
    std::string items;
    for (const StringList& row : codes) {
        if (row.empty())
            continue;
        bool found = false;
        std::string name;
        if (!FindReportName(tabTypeId, period, QuotedCode(row[0]), level, "10", found, name))
            return BuildFailureReply(kNameLookupFailed);
        items += (items.empty() ? "[" : ",[") + QuoteJsonText(row[0]) + "," + QuoteJsonText(name) + "]";
    }
    return BuildSuccessReplyJson("[" + items + "]");
}

std::string SystemCleanCleanSynchTime(const std::string&) {
    // A list that cannot be read would leave every database in place and still answer success.
    const std::string list = SpecialityList("");
    if (ReadJsonPathText(list, "state#") != "1")
        return BuildFailureReply(kReplyFailed);
    RowList specialities;
    ParseJsonRows(specialities, ReadJsonPathText(list, "value#"));
    for (const StringList& row : specialities) {
        if (row.empty() || row[0].empty() || row[0].find_first_of("/\\.") != std::string::npos)
            continue;
        const std::string file = CGSysEnv::GetAppPath() + "/DB/data3_" + row[0] + ".db";
        std::error_code error;
        if (std::filesystem::exists(file, error) && !RemoveFileSynced(file))
            return BuildFailureReply("删除文件" + file + "失败");
    }
    return BuildSuccessReply("重新同步设置成功");
}

std::string SystemCleanCleanDeDaAll(const std::string&) {
    return BuildSuccessReply("清除成功");
}
