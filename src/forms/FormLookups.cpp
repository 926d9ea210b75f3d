/*
 * Each call here turns one key of a form or table type into another value with a single SELECT.
 * The single-cell lookups build their SQL and pass it to LookUp, two of them through LookUpOrSay
 * for an error text; the existence check, the list of codes and the last id query the database
 * directly. Nothing is kept between calls, so they may run in any order.
 */
#include "forms/FormLookups.h"

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "util/AsciiText.h"
#include "util/Text.h"

namespace {

// The first cell of the lookup, "" on a miss; false when the read fails.
bool LookUp(const std::string& sql, std::string& cell) {
    // Whether a row was found is dropped here, so callers have only the cell to go by: a row with
    // an empty cell counts as a miss.
    bool found = false;
    return GetSysEnv().tryGetFirstCell(sql, cell, found);
}

// LookUp with the error text set on a miss and on a failure.
bool LookUpOrSay(const std::string& sql, const std::string& missText, std::string& cell, std::string& error) {
    const bool ran = LookUp(sql, cell);
    // On success the caller's error text stays as it was. True with an empty cell is a miss, false
    // is a failed read, and both set the same text.
    if (!ran || cell.empty())
        error = missText;
    return ran;
}

}  // namespace

bool GetTabTypeIdByFormCode(const std::string& formCode, std::string& tabTypeId, std::string& error) {
    return LookUpOrSay("select T1.TAB_TYPE_ID from RE_TAB_TYPE T1,RE_FORM T2 where T2.FORM_CODE=" +
                           QuoteSqlText(formCode) + " and T1.TAB_TYPE_CODE=T2.TAB_TYPE_CODE",
                       "解析表样：根据表式获取表种失败", tabTypeId, error);
}

bool GetTabTypeCodeByFormCode(const std::string& formCode, std::string& tabTypeCode, std::string& error) {
    return LookUpOrSay("select TAB_TYPE_CODE from RE_FORM where FORM_CODE=" + QuoteSqlText(formCode),
                       "获取表式" + formCode + "的表种编码失败", tabTypeCode, error);
}

// An unknown form code answers as a form in any other state does: true, with underDesign false.
bool IsFormUnderDesign(const std::string& formCode, bool& underDesign) {
    return GetSysEnv().tryHasRow("select 1 from RE_FORM where FORM_CODE=" + QuoteSqlText(formCode) +
                                     " and (DESIGN_STATE=-1 or DESIGN_STATE=-2)",
                                 underDesign);
}

bool GetFormCodesOfTabTypeId(const std::string& tabTypeId, StringList& formCodes) {
    // The id goes into the SQL unquoted, so only a whole number may get past this point.
    if (!IsIdText(tabTypeId))
        return true;
    RowList rows;
    if (!GetSysEnv().tryGetRows(
            "select FORM_CODE from RE_FORM where TAB_TYPE_CODE=(select TAB_TYPE_CODE from RE_TAB_TYPE where "
            "TAB_TYPE_ID=" +
                tabTypeId + ")",
            rows))
        return false;
    // Codes are appended only after the whole read succeeded, so a failure leaves the caller's
    // list untouched.
    for (const StringList& row : rows)
        formCodes.push_back(row[0]);
    return true;
}

bool GetTabTypeCodeById(const std::string& tabTypeId, std::string& tabTypeCode) {
    // Cleared first because the early return below never reaches LookUp, and a code from an
    // earlier call would pass for this id's.
    tabTypeCode.clear();
    if (!IsIdText(tabTypeId))
        return true;
    return LookUp("select TAB_TYPE_CODE from RE_TAB_TYPE where TAB_TYPE_ID=" + tabTypeId, tabTypeCode);
}

bool GetTabTypeIdOfForm(const std::string& formCode, std::string& tabTypeId) {
    return LookUp(
        "select TAB_TYPE_ID from re_tab_type where tab_type_code in (select tab_type_code from re_form "
        "where form_code=" +
            QuoteSqlText(formCode) + ")",
        tabTypeId);
}

bool GetTabTypeCodeOfForm(const std::string& formCode, std::string& tabTypeCode) {
    return LookUp("select TAB_TYPE_CODE from re_FORM where  form_code=" + QuoteSqlText(formCode),
                  tabTypeCode);
}

bool GetFormIdOfFormCode(const std::string& formCode, std::string& formId) {
    return LookUp(" select FORM_ID from RE_FORM where  FORM_CODE=" + QuoteSqlText(formCode), formId);
}

bool GetFormCodeOfFormId(const std::string& formId, std::string& formCode) {
    return LookUp(" select FORM_CODE from RE_FORM where  FORM_ID=" + QuoteSqlText(formId), formCode);
}

bool GetFormStruDescBasic(const std::string& formCode, std::string& description) {
    return LookUp(" select stru_desc_basic from re_form where form_code=" + QuoteSqlText(formCode),
                  description);
}

bool GetMaxVid(int64_t& maxVid) {
    std::string cell;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell("select ifnull(MAX_VALUE,0) MAX_VALUE from KM_VID", cell, found))
        return false;
    // Three outcomes stay apart: a stored 17 gives 17, a NULL gives 0 through ifnull, and an empty
    // table gives -1. After a failed read maxVid is not assigned.
    maxVid = found ? std::atoll(cell.c_str()) : -1;
    return true;
}
