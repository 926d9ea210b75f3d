#include "reportdata/QueryTypeFilter.h"

#include <json/json.h>

#include "db/SqlText.h"
#include "json/JsonPath.h"
#include "periods/ReportSelection.h"
#include "reportdata/CheckOutcomeSelections.h"
#include "reportdata/ReportQueries.h"
#include "reportdata/StateFilters.h"

std::string BuildQueryTypeCondition(const std::string& tabTypeId, const std::string& formCode,
                                    const std::string& mgtLevel, const std::string& period) {
    Json::Value condition(Json::objectValue);
    condition["tab_type_id"] = tabTypeId;
    condition["Form_code"] = formCode;
    condition["MgtLev"] = mgtLevel;
    condition["Period"] = period;
    condition["RptCode"] = "";
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
    return Json::writeString(writer, condition);
}

bool IsFilteringQueryType(const std::string& number) {
    return number == "3" || number == "4" || number == "5" || number == "7" || number == "11" ||
           number == "12";
}

bool BuildQueryTypeFilter(const std::string& condition, const std::string& number, std::string& filter) {
    filter.clear();
    if (number == "3")
        return SelectVidsWithErrType0(condition, filter);
    if (number == "4" || number == "5")
        return SelectVidsWithErrType1(condition, filter);
    if (number == "7")
        return SelectVidsAcceptedNotReported(condition, filter);
    if (number == "11")
        return SelectVidsWithDuplicateCode(condition, filter);
    if (number == "12")
        return SelectVidsNotAffirmed(condition, filter);
    return true;
}

bool SelectVidsWithErrType0(const std::string& condition, std::string& sql) {
    return BuildCheckErrorVidSql(condition, sql);
}

bool SelectVidsWithErrType1(const std::string& condition, std::string& sql) {
    return BuildErrType1VidSql(condition, sql);
}

bool SelectVidsAcceptedNotReported(const std::string& condition, std::string& sql) {
    return BuildAcceptedNotReportedVidSql(condition, sql);
}

bool SelectVidsNotAffirmed(const std::string& condition, std::string& sql) {
    return BuildNotAffirmedVidSql(condition, sql);
}

bool SelectVidsWithDuplicateCode(const std::string& condition, std::string& sql) {
    sql = kNoVidSelection;
    std::string mgtLevel;
    std::string formCode;
    std::string period;
    GetJsonPathValue(mgtLevel, "mgtlev#", condition, 1);
    GetJsonPathValue(formCode, "Form_code#", condition, 1);
    GetJsonPathValue(period, "Period#", condition, 1);
    if (!IsPlainSqlCode(mgtLevel) || !IsPlainSqlCode(formCode) || !IsPlainSqlCode(period))
        return true;
    const std::string forms = QuoteSqlText(formCode);
    const CMainReadWatch watch;
    const std::string withLevel =
        BuildReportIndexQueryForForms(forms, period, "", mgtLevel, 1, "RPT_CODE like '%:%'", "", 0);
    const std::string plain =
        BuildReportIndexQueryForForms(forms, period, "", mgtLevel, 1, "RPT_CODE NOT like '%:%'", "", 0);
    if (watch.failed())
        return false;
    if (withLevel.empty() || plain.empty())
        return true;
    // The code part before the first colon: substr counts from 1.
    sql = "select vid from (" + withLevel + ") UNION select vid from (" + plain +
          ") where RPT_CODE in ( select substr(RPT_CODE,1,charindex(':',RPT_CODE,0)-1) from (" + withLevel +
          "))";
    return true;
}
