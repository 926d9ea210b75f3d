#include "reportdata/QueryTypeFilter.h"

#include <json/json.h>

#include "db/SqlText.h"
#include "json/JsonPath.h"
#include "periods/ReportSelection.h"
#include "reportdata/CheckOutcomeSelections.h"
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

std::string BuildQueryTypeFilter(const std::string& condition, const std::string& number) {
    if (number == "3")
        return SelectVidsWithErrType0(condition);
    if (number == "4" || number == "5")
        return SelectVidsWithErrType1(condition);
    if (number == "7")
        return SelectVidsAcceptedNotReported(condition);
    if (number == "11")
        return SelectVidsWithDuplicateCode(condition);
    if (number == "12")
        return SelectVidsNotAffirmed(condition);
    return std::string();
}

std::string SelectVidsWithErrType0(const std::string& condition) {
    return BuildCheckErrorVidSql(condition);
}

std::string SelectVidsWithErrType1(const std::string& condition) {
    return BuildErrType1VidSql(condition);
}

std::string SelectVidsAcceptedNotReported(const std::string& condition) {
    return BuildAcceptedNotReportedVidSql(condition);
}

std::string SelectVidsNotAffirmed(const std::string& condition) {
    return BuildNotAffirmedVidSql(condition);
}

std::string SelectVidsWithDuplicateCode(const std::string& condition) {
    std::string mgtLevel;
    std::string formCode;
    std::string period;
    GetJsonPathValue(mgtLevel, "mgtlev#", condition, 1);
    GetJsonPathValue(formCode, "Form_code#", condition, 1);
    GetJsonPathValue(period, "Period#", condition, 1);
    if (!IsPlainSqlCode(mgtLevel) || !IsPlainSqlCode(formCode) || !IsPlainSqlCode(period))
        return kNoVidSelection;
    const std::string forms = QuoteSqlText(formCode);
    const std::string withLevel =
        BuildReportIndexQueryForForms(forms, period, "", mgtLevel, 1, "RPT_CODE like '%:%'", "", 0);
    const std::string plain =
        BuildReportIndexQueryForForms(forms, period, "", mgtLevel, 1, "RPT_CODE NOT like '%:%'", "", 0);
    if (withLevel.empty() || plain.empty())
        return kNoVidSelection;
    // The code part before the first colon: substr counts from 1.
    return "select vid from (" + withLevel + ") UNION select vid from (" + plain +
           ") where RPT_CODE in ( select substr(RPT_CODE,1,charindex(':',RPT_CODE,0)-1) from (" + withLevel +
           "))";
}
