#include "forms/FormLookups.h"

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "util/AsciiText.h"
#include "util/Text.h"

namespace {

// The first cell of the lookup, or "" on a miss or a failed read.
std::string LookUp(const std::string& sql) {
    std::string cell;
    bool found = false;
    GetSysEnv().tryGetFirstCell(sql, cell, found);
    return cell;
}

}  // namespace

std::string GetTabTypeIdByFormCode(const std::string& formCode, std::string& error) {
    RowList rows = CDatabaseHolder::getTableRows(
        "select T1.TAB_TYPE_ID from RE_TAB_TYPE T1,RE_FORM T2 where T2.FORM_CODE=" + QuoteSqlText(formCode) +
        " and T1.TAB_TYPE_CODE=T2.TAB_TYPE_CODE");
    if (rows.empty()) {
        error = "解析表样：根据表式获取表种失败";
        return std::string();
    }
    return rows[0][0];
}

std::string GetTabTypeCodeByFormCode(const std::string& formCode, std::string& error) {
    RowList rows = CDatabaseHolder::getTableRows("select TAB_TYPE_CODE from RE_FORM where FORM_CODE=" +
                                                 QuoteSqlText(formCode));
    if (rows.empty()) {
        error = "获取表式" + formCode + "的表种编码失败";
        return std::string();
    }
    return rows[0][0];
}

bool IsFormUnderDesign(const std::string& formCode) {
    return !GetSysEnv().isCountZero("select 1 from RE_FORM where FORM_CODE=" + QuoteSqlText(formCode) +
                                    " and (DESIGN_STATE=-1 or DESIGN_STATE=-2)");
}

void GetFormCodesOfTabTypeId(const std::string& tabTypeId, StringList& formCodes) {
    if (!IsIdText(tabTypeId))
        return;
    for (const StringList& row : CDatabaseHolder::getTableRows(
             "select FORM_CODE from RE_FORM where TAB_TYPE_CODE=(select TAB_TYPE_CODE from RE_TAB_TYPE where "
             "TAB_TYPE_ID=" +
             tabTypeId + ")"))
        formCodes.push_back(row[0]);
}

std::string GetTabTypeCodeById(const std::string& tabTypeId) {
    if (!IsIdText(tabTypeId))
        return std::string();
    return LookUp("select TAB_TYPE_CODE from RE_TAB_TYPE where TAB_TYPE_ID=" + tabTypeId);
}

std::string GetTabTypeIdOfForm(const std::string& formCode) {
    return LookUp(
        "select TAB_TYPE_ID from re_tab_type where tab_type_code in (select tab_type_code from re_form "
        "where form_code=" +
        QuoteSqlText(formCode) + ")");
}

std::string GetTabTypeCodeOfForm(const std::string& formCode) {
    return LookUp("select TAB_TYPE_CODE from re_FORM where  form_code=" + QuoteSqlText(formCode));
}

std::string GetFormIdOfFormCode(const std::string& formCode) {
    return LookUp(" select FORM_ID from RE_FORM where  FORM_CODE=" + QuoteSqlText(formCode));
}

std::string GetFormCodeOfFormId(const std::string& formId) {
    return LookUp(" select FORM_CODE from RE_FORM where  FORM_ID=" + QuoteSqlText(formId));
}

std::string GetFormStruDescBasic(const std::string& formCode) {
    return LookUp(" select stru_desc_basic from re_form where form_code=" + QuoteSqlText(formCode));
}

int64_t GetMaxVid() {
    RowList rows = CDatabaseHolder::getTableRows("select ifnull(MAX_VALUE,0) MAX_VALUE from KM_VID");
    if (rows.empty())
        return -1;
    return std::atoll(rows[0][0].c_str());
}
