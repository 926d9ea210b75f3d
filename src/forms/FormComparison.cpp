#include "forms/FormComparison.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/DefaultCheck.h"
#include "indicators/IndicatorSetCopies.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/PeriodText.h"
#include "util/AsciiText.h"
#include "util/Text.h"
#include "util/Time.h"

namespace {

constexpr const char* kOwnerType = "2";
const std::string kRenderFailed = "{\"state\":\"0\"}";
constexpr const char* kYear3000 = "32535129600000";
// The basic columns of a form, in the order of their lines.
const StringList kBasicColumns{"TAB_TYPE_CODE", "FORM_CODE", "FORM_NAME", "BEGIN_DATE",
                               "END_DATE",      "FILE_INFO", "ORGAN_INFO"};
// The indicator columns a set's column list may name that are columns of the indicator table.
const StringList kStandardIndicatorColumns{"indicator_id", "logic_type",     "layer",
                                           "code",         "indicator_name", "indicator_guid"};

std::string LineTable(const std::string& sourceFlag) {
    return sourceFlag == "1" ? "AP_COMPARE_DATA" : "AP_COMPARE_DATA2";
}

// Inserts one line marked as differing; false when the insert fails.
bool InsertCompareLine(const std::string& ownerCode, const std::string& contentType, int innerOrder,
                       const std::string& refer, const std::string& content, const std::string& lineTable) {
    return GetSysEnv().compileDB(" insert into " + lineTable +
                                     "(OWNER_CODE,OWNER_TYPE,CONTENT_TYPE,ORDER_NUM_INNER,CONTENT_REFER,"
                                     "CONTENT,IF_MODIFY,ORDER_NUM,USR_ID) "
                                     " values(?,?,?,?,?,?,1,(select ifnull(max(ORDER_NUM),0)+1 from " +
                                     lineTable + " where OWNER_CODE=? and OWNER_TYPE=?),?) ",
                                 {ownerCode, kOwnerType, contentType, std::to_string(innerOrder), refer,
                                  content, ownerCode, kOwnerType, GetSysEnv().GetCurrentUserID()}) == 0;
}

// A validity date as the line shows it: a period code (digits, at most eight) as it is, anything else as
// the date of a millisecond time stamp.
std::string DateText(const std::string& value) {
    const bool periodCode = value.empty() || (value.size() <= 8 && IsPeriodCodeText(value));
    return periodCode ? value : FormatMsTextDateTime(value, 10);
}

bool WriteFormBasicLines(const std::string& formId, const std::string& formTable,
                         const std::string& lineTable) {
    if (formId.empty())
        return false;
    RowList rows;
    if (!GetSysEnv().tryGetRows(" select " + JoinTexts(kBasicColumns, ",") + " from " + formTable +
                                    " where FORM_ID=" + QuoteSqlText(formId),
                                rows))
        return false;
    if (!InsertCompareLine(formId, "1", 0, "FORM$", "表式", lineTable))
        return false;
    for (const StringList& row : rows)
        for (size_t j = 0; j < kBasicColumns.size(); ++j)
            if (!InsertCompareLine(formId, "1", static_cast<int>(j + 1), kBasicColumns[j],
                                   FormatBasicInfoLine(kBasicColumns[j], row[j]), lineTable))
                return false;
    return true;
}

bool WriteSubTableHeadLines(const std::string& formId, const std::string& contentType, const std::string& sid,
                            const std::string& subTableType, const std::string& lineTable) {
    return InsertCompareLine(formId, contentType, 0, "SUB" + sid + "$", "子表" + sid, lineTable) &&
           InsertCompareLine(formId, contentType, 1, "SUB" + sid + "_TYPE", "类型：" + subTableType,
                             lineTable);
}

// The set line and one line per indicator; the last ORDER_NUM_INNER used, 0 on failure.
int WriteIndicatorSetLines(const std::string& formId, const std::string& contentType, const std::string& sid,
                           const std::string& givenSetCode, const std::string& axis, int lastOrder,
                           const std::string& initialFlag, const std::string& sourceFlag) {
    if (formId.empty() || givenSetCode.empty())
        return 0;
    std::string setCode = givenSetCode;
    std::string setTable = "IN_INDICATOR_SET";
    std::string indicatorTable = "IN_INDICATOR";
    // A design may use a set the user is revising: it is shown from the user's working copy.
    const int editor = initialFlag != "1" ? CheckIndicatorSetEditor(setCode, 0) : 0;
    if (editor < 0)
        return 0;
    if (editor == 2) {
        if (!GetWorkingSetCode(givenSetCode, setCode))
            return 0;
        setTable = "IN_INDICATOR_SET2";
        indicatorTable = "IN_INDICATOR2";
    }
    const std::string lineTable = LineTable(sourceFlag);
    const std::string setKey = "SUB" + sid + "_" + axis;
    int order = lastOrder + 1;
    if (!InsertCompareLine(formId, contentType, order, setKey, (axis == "B" ? "宾栏：" : "主栏：") + setCode,
                           lineTable))
        return 0;
    StringList names = ListIndicatorSetColumns(setCode, setTable);
    if (names.empty())
        return 0;
    const std::string selectList = names.back();
    names.pop_back();
    StringList columns;
    RowList rows;
    if (!ParseJsonTable(
            columns, rows,
            queryToJsonRawColumns(" select " + selectList + ",CODE,SEQ_NUM from " + indicatorTable +
                                      " where ISET_CODE=" + QuoteSqlText(setCode),
                                  0, 0, {"OTHERS"})))
        return 0;
    for (const StringList& row : rows) {
        if (row.size() < 2)
            return 0;
        std::string attributes;
        for (size_t i = 0; i + 2 < row.size(); ++i)
            attributes += "," + (i < names.size() ? names[i] + ":" : std::string()) + row[i];
        if (attributes.size() > 1)
            attributes.erase(0, 1);
        ++order;
        if (!InsertCompareLine(formId, contentType, order, setKey + "_" + row[row.size() - 2], attributes,
                               lineTable))
            return 0;
    }
    return order;
}

// The SID read as an integer (its leading digits with an optional sign, 0 without any) plus 2; nullopt
// for a SID beyond an integer's range.
std::optional<std::string> SubTableContentType(const std::string& sid) {
    const long long number = ReadLeadingInteger(sid);
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return std::nullopt;
    return std::to_string(number + 2);
}

}  // namespace

std::string FormatBasicInfoLine(const std::string& column, const std::string& value) {
    const std::string name = ToUpperAscii(column);
    if (name == "TAB_TYPE_CODE")
        return "同类表编码：" + value;
    if (name == "FORM_CODE")
        return "表式编码：" + value;
    if (name == "FORM_NAME")
        return "表式名称：" + value;
    if (name == "BEGIN_DATE")
        return "有效期始于：" + DateText(value);
    if (name == "END_DATE")
        return "有效期止于：" + (value == kYear3000 ? std::string() : DateText(value));
    if (name == "FILE_INFO")
        return "文号：" + value;
    if (name == "ORGAN_INFO")
        return "制表机关：" + value;
    return value;
}

StringList ListIndicatorSetColumns(const std::string& setCode, const std::string& setTable) {
    std::string description;
    bool found = false;
    RowList elements;
    if (!GetSysEnv().tryGetFirstCell(
            " select STRU_DESC from " + setTable + " where ISET_CODE=" + QuoteSqlText(setCode), description,
            found) ||
        !found || !ParseJsonRows(elements, description) || elements.empty())
        return {};
    StringList standardNames, extraNames;
    std::string selectList;
    for (const StringList& element : elements) {
        std::string field, name;
        if (element.empty() || !GetJsonPathValue(field, "fields#", element[0], 1))
            return {};
        if (EqualsNoCaseAscii(field, "seq_num"))
            continue;
        if (!GetJsonPathValue(name, "name#", element[0], 1))
            return {};
        const bool standard =
            std::any_of(kStandardIndicatorColumns.begin(), kStandardIndicatorColumns.end(),
                        [&](const std::string& column) { return EqualsNoCaseAscii(column, field); });
        if (standard) {
            standardNames.push_back(name);
            selectList += "," + field;
        } else {
            extraNames.push_back(name);
        }
    }
    if (!extraNames.empty())
        selectList += ",OTHERS";
    if (!selectList.empty())
        selectList.erase(0, 1);
    // The values come standard columns first, then the extra ones: the names follow that order.
    StringList result = standardNames;
    result.insert(result.end(), extraNames.begin(), extraNames.end());
    result.push_back(selectList);
    return result;
}

std::string RenderFormCompareLines(const std::string& formId, const std::string& initialFlag,
                                   const std::string& sourceFlag) {
    const std::string formTable = initialFlag == "1" ? "RE_FORM" : "RE_FORM2";
    const std::string lineTable = LineTable(sourceFlag);
    CGSysEnv& env = GetSysEnv();
    // Lines are rendered afresh: lines of an earlier comparison would show the form as it was then.
    if (env.compileDB(" delete from " + lineTable + " where OWNER_CODE=? and OWNER_TYPE=? ",
                      {formId, kOwnerType}) != 0)
        return kRenderFailed;
    RowList forms;
    if (!env.tryGetRows(
            " select STRU_DESC_BASIC from " + formTable + " where FORM_ID=" + QuoteSqlText(formId), forms))
        return kRenderFailed;
    if (forms.empty())
        return formId;
    if (!WriteFormBasicLines(formId, formTable, lineTable))
        return kRenderFailed;
    const std::string& basic = forms[0][0];
    if (basic.empty())
        return formId;
    std::string sub;
    StringList sids, entries;
    if (!GetJsonPathValue(sub, "sub#", basic, 1) || !GetJsonObjectMembers(entries, sids, sub))
        return kRenderFailed;
    for (size_t i = 0; i < sids.size(); ++i) {
        RowList cells;
        if (!ParseJsonRows(cells, entries[i]) || cells.size() < 3)
            return kRenderFailed;
        const std::string& sid = sids[i];
        const std::optional<std::string> type = SubTableContentType(sid);
        if (!type)
            return kRenderFailed;
        const std::string& contentType = *type;
        const std::string rowSet = cells[2].empty() ? std::string() : cells[2][0];
        if (!WriteSubTableHeadLines(formId, contentType, sid, cells[0].empty() ? "" : cells[0][0], lineTable))
            return kRenderFailed;
        const int last = WriteIndicatorSetLines(formId, contentType, sid, cells[1].empty() ? "" : cells[1][0],
                                                "B", 1, initialFlag, sourceFlag);
        if (last == 0)
            return kRenderFailed;
        if (!rowSet.empty() &&
            WriteIndicatorSetLines(formId, contentType, sid, rowSet, "Z", last, initialFlag, sourceFlag) == 0)
            return kRenderFailed;
    }
    return formId;
}

std::string ReportDesignCompareRptForms(const std::string& parameter) {
    const std::string failed = BuildFailureReply("比较表式失败！");
    std::string sourceId, sourceInitial, targetId, targetInitial;
    if (!GetJsonPathValue(sourceId, "source#form_id#", parameter, 1) ||
        !GetJsonPathValue(sourceInitial, "source#is_initial_form#", parameter, 1) ||
        !GetJsonPathValue(targetId, "target#form_id#", parameter, 1) ||
        !GetJsonPathValue(targetInitial, "target#is_initial_form#", parameter, 1) || !IsIdText(sourceId) ||
        sourceInitial.empty() || !IsIdText(targetId) || targetInitial.empty())
        return failed;
    if (EqualsNoCaseAscii(RenderFormCompareLines(sourceId, sourceInitial, "1"), kRenderFailed) ||
        EqualsNoCaseAscii(RenderFormCompareLines(targetId, targetInitial, "0"), kRenderFailed))
        return failed;
    CGSysEnv& env = GetSysEnv();
    const auto clearMarks = [&](const std::string& table, const std::string& other, const std::string& owner,
                                const std::string& otherOwner) {
        return env.compileDB(" update " + table +
                                 " set IF_MODIFY=0 where OWNER_CODE=? and OWNER_TYPE=? and exists ( "
                                 "select * from " +
                                 other + " b where b.OWNER_CODE=? and b.OWNER_TYPE=? and b.CONTENT_TYPE=" +
                                 table + ".CONTENT_TYPE and b.CONTENT_REFER=" + table +
                                 ".CONTENT_REFER and b.CONTENT=" + table + ".CONTENT)",
                             {owner, kOwnerType, otherOwner, kOwnerType}) == 0;
    };
    if (!clearMarks("AP_COMPARE_DATA", "AP_COMPARE_DATA2", sourceId, targetId) ||
        !clearMarks("AP_COMPARE_DATA2", "AP_COMPARE_DATA", targetId, sourceId))
        return failed;
    return BuildSuccessReply("成功");
}
