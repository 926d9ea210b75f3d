#include "periods/SpecialityPeriods.h"

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/PeriodText.h"
#include "util/AsciiText.h"
#include "util/Text.h"

std::string ReportPeriodFindPeriodSetting(const std::string& parameter) {
    std::string table = GetSysEnv().queryToJson(
        "select PERIOD_TYPE, CUR_PERIOD from RE_SPECIALITY_PERIODS where "
        "SPE_CODE=" +
            QuoteSqlText(GetSysEnv().GetSpecCode()),
        3, 0);
    // A failed read has no table to embed; the reply stays JSON.
    if (table.empty())
        return BuildFailureReply();
    return BuildSuccessReplyJson(table);
}

std::string ReportPeriodSavePeriodSetting(const std::string& parameter) {
    CGSysEnv& env = GetSysEnv();
    StringList periods, kinds;
    if (!GetJsonObjectMembers(periods, kinds, ToUpperAscii(parameter)) || kinds.empty())
        return BuildBadParameterReply();
    std::string speciality = QuoteSqlText(env.GetSpecCode());
    RowList rows;
    StringList sources;
    for (size_t i = 0; i < kinds.size(); ++i) {
        const std::string refusal = RefusePeriodCode(kinds[i], periods[i]);
        if (!refusal.empty())
            return BuildFailureReply(periods[i] + "：" + refusal);
        rows.push_back({periods[i], kinds[i]});
        sources.push_back("select " + QuoteSqlText(kinds[i]) + " as PERIOD_TYPE, " +
                          QuoteSqlText(periods[i]) + " as CUR_PERIOD ");
    }
    if (env.compileMulDB("update RE_SPECIALITY_PERIODS set CUR_PERIOD=? where SPE_CODE=" + speciality +
                             " and PERIOD_TYPE=?",
                         rows) != 0 ||
        env.updateDB(
            "insert into RE_SPECIALITY_PERIODS(SPE_CODE, PERIOD_TYPE, CUR_PERIOD) select " + speciality +
            ", PERIOD_TYPE, CUR_PERIOD from (" + JoinTexts(sources, "UNION ALL ") +
            ") where PERIOD_TYPE not in ( select PERIOD_TYPE from RE_SPECIALITY_PERIODS where SPE_CODE=" +
            speciality + " )") != 0)
        return BuildFailureReply("设置当前期失败");
    return BuildSuccessReply("设置成功");
}
