/*
 * Removes a form from a rule, going down from the rule link to the form and, for the last form of
 * a table type, to the type with its storage. ReportRuleRemoveFormToRule makes the checks, then
 * calls DeleteForm, which calls DeleteTabType when no other form shares the type. Failures come
 * back as reply texts that are handed up unchanged, while success of the two inner deletions is
 * recognised by comparing with the exact text kFormRemovalSucceeded. Ids go into many statements
 * unquoted, so they must pass IsIdText first.
 */
#include "forms/FormRemoval.h"

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/CurrentForm.h"
#include "forms/DesignRights.h"
#include "forms/EngineHooks.h"
#include "forms/FormRights.h"
#include "forms/ReportPeriodRecord.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/StorePartitions.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"
#include "util/Text.h"

namespace {

constexpr const char* kTabTypeDeletionFailed = "删除表种数据失败!";
constexpr const char* kFormDeletionFailed = "删除表式数据失败!";

// Runs a statement that deletes rows of one form; false when it fails.
bool DeleteRowsOfForm(const char* table, const std::string& formId) {
    // The id is not quoted here; DeleteForm has tested it with IsIdText before the first call.
    return GetSysEnv().deleteDB(std::string("delete from ") + table + " where FORM_ID = " + formId) == 0;
}

}  // namespace

// Goes from the type's partitions to their tables: partition code 12 means table RI_12, which is
// searched for rows of this type and period. With partitions 12 for 202401 and 13 for 202402 and
// rows only in RI_13, the result is "202402". The caller should pass an empty text, as periods are
// appended; after false it may hold part of the list.
bool FindPeriodsWithReports(const std::string& tabTypeId, std::string& periods) {
    CGSysEnv& env = GetSysEnv();
    const std::string id = QuoteSqlText(tabTypeId);
    RowList partitions;
    if (!env.tryGetRows("select CODE,PERIOD from RE_RPT_DIV where TAB_TYPE_ID=" + id +
                            " and PERIOD in (select PERIOD from RE_PERIODS_STATE where TAB_TYPE_ID=" + id +
                            ") order by PERIOD",
                        partitions))
        return false;
    for (const StringList& row : partitions) {
        // The code becomes part of a table name, so one that is not an integer is passed over.
        if (!IsIntegerText(row[0]))
            continue;
        bool present = false;
        if (!TryHasTableNamed("RI_" + row[0], present))
            return false;
        // A partition whose table does not exist holds no reports; querying it would fail and turn
        // the whole answer into false.
        if (!present)
            continue;
        bool reports = false;
        if (!env.tryHasRow("select 1 from " + QuoteSqlName("RI_" + row[0]) + " where TAB_TYPE_ID=" + id +
                               " and PERIOD=" + QuoteSqlText(row[1]) + " limit 1",
                           reports))
            return false;
        if (reports)
            periods += (periods.empty() ? "" : ",") + row[1];
    }
    return true;
}

// Tests in order that the type exists, that no period is open and that no partition holds reports,
// and stops at the first obstacle. True means "do not delete", so failed reads also return true.
bool CheckTabTypeInUse(const std::string& tabTypeCode, std::string& message) {
    CGSysEnv& env = GetSysEnv();
    std::string tabTypeId;
    bool found = false;
    if (!env.tryGetFirstCell(
            "select TAB_TYPE_ID from RE_TAB_TYPE where TAB_TYPE_CODE=" + QuoteSqlText(tabTypeCode), tabTypeId,
            found) ||
        !found) {
        message = "获取表种id失败";
        return true;
    }
    // A failed read cannot show the periods closed and empty: the type stays.
    std::string period;
    // Only one period is fetched, so with several open the message names just one of them.
    if (!env.tryGetFirstCell("select PERIOD from RE_PERIODS_STATE where TAB_TYPE_ID=" +
                                 QuoteSqlText(tabTypeId) + " and (STATE=1 or STATE=2)",
                             period, found)) {
        message = kTabTypeDeletionFailed;
        return true;
    }
    if (found) {
        message = "当前表式的报告期" + period + "未关闭，请先关闭该报告期";
        return true;
    }
    std::string periods;
    if (!FindPeriodsWithReports(tabTypeId, periods)) {
        message = kTabTypeDeletionFailed;
        return true;
    }
    if (!periods.empty()) {
        message = "当前表式的报告期" + periods + "下有数据未清除，请先清除数据！";
        return true;
    }
    return false;
}

// Both columns are compared with the table type code, although their names speak of forms. Callers
// need only test for a result other than 0.
int DeleteMainSubLinks(const std::string& tabTypeCode) {
    const std::string code = QuoteSqlText(tabTypeCode);
    return GetSysEnv().updateDB("delete from RE_PRI_UNI_DEF where FORM_CODE=" + code +
                                " or MAIN_FORM_CODE=" + code);
}

std::string DropStorageOfTabType(const std::string& tabTypeId) {
    // The record is not used by name, but it must stay alive while DropTabTypeStorage runs, which
    // works with it.
    CReportPeriod record;
    std::string reply = DropTabTypeStorage("{\"tab_type_id\":" + QuoteJsonText(tabTypeId) + "}");
    std::string state;
    GetJsonPathValue(state, "state#", reply, 1);
    // A reply without a readable "state" leaves the text empty and so counts as a failure.
    return state == "1" ? std::string() : reply;
}

// The type's own row goes last, after its sync rows and storage, so a refusal from the storage
// step returns before RE_TAB_TYPE is touched.
std::string DeleteTabType(const std::string& tabTypeId) {
    if (tabTypeId.empty() || !IsIdText(tabTypeId))
        return BuildBadParameterReply();
    CGSysEnv& env = GetSysEnv();
    if (env.deleteDB("delete from AD_DATA_SYNC where TAB_TYPE_ID = " + tabTypeId) != 0)
        return BuildFailureReply("删除同步附属表数据失败!");
    std::string refusal = DropStorageOfTabType(tabTypeId);
    if (!refusal.empty())
        return refusal;
    if (env.deleteDB("delete from RE_TAB_TYPE where TAB_TYPE_ID = " + tabTypeId) != 0)
        return BuildFailureReply(kTabTypeDeletionFailed);
    return kFormRemovalSucceeded;
}

// The RE_FORM row is deleted last because the table type, the checks and the other forms of the
// type are found through RE_FORM. Rows in RL_FORM_INDICATOR are not deleted here;
// ReportRuleRemoveFormToRule does that after this call.
std::string DeleteForm(const std::string& formId) {
    if (!IsIdText(formId))
        return BuildBadParameterReply();
    if (!DeleteRowsOfForm("RE_FORM2", formId))
        return BuildFailureReply("删除表式副本数据失败!");
    if (!DeleteRowsOfForm("RE_FORM_STATISTIC", formId))
        return BuildFailureReply("删除报表统计数据失败!");
    if (!DeleteRowsOfForm("CALC_FORMULA", formId))
        return BuildFailureReply("删除计算公式失败");
    if (!DeleteRowsOfForm("RL_FM_SPE", formId))
        return BuildFailureReply("删除表式与专业关联关系失败!");
    // This drops the form's links to all rules, not just one, so the caller must first make sure
    // that no other rule holds the form.
    if (!DeleteRowsOfForm("RL_FORM_RULE", formId))
        return BuildFailureReply("删除表式与制度关联关系失败!");
    RowList types;
    // The join needs the RE_TAB_TYPE row, so it must run before DeleteTabType. Code and id are
    // copied, as the code is still needed after the type is gone.
    if (!GetSysEnv().tryGetRows("select distinct t.TAB_TYPE_CODE,t.TAB_TYPE_ID from RE_FORM "
                                "f,re_tab_type t where "
                                "t.tab_type_code=f.tab_type_code and FORM_ID = " +
                                    formId,
                                types) ||
        types.empty())
        return BuildFailureReply("获取表种编号失败!");
    const std::string tabTypeCode = types[0][0];
    const std::string tabTypeId = types[0][1];
    long long others = 0;
    if (!GetSysEnv().tryGetCount("select count(*) from RE_FORM where TAB_TYPE_CODE = " +
                                     QuoteSqlText(tabTypeCode) + " and  FORM_ID <> " + formId,
                                 others))
        return BuildFailureReply(kTabTypeDeletionFailed);
    // With 0 other forms the type goes too; with 1 or more it stays and only this form's data is
    // removed.
    if (others == 0) {
        std::string reply = DeleteTabType(tabTypeId);
        if (reply != kFormRemovalSucceeded)
            return reply;
    }
    CGSysEnv& env = GetSysEnv();
    // A failed listing must not pass for "no check" or "no other form": the checks would stay behind,
    // or the type's main/sub links and the rights' current form would go.
    RowList checks;
    // Checks are tied to the form by its code in CHECK_OBJECT, not by its id, hence the join with
    // RE_FORM.
    if (!env.tryGetRows("select check_code from ck_check c,re_form f where c.CHECK_OBJECT = "
                        "f.FORM_CODE and f.FORM_ID = " +
                            formId,
                        checks))
        return BuildFailureReply("删除审核关系失败");
    for (const StringList& check : checks)
        if (!RemoveFormCheck("{\"CHECK_CODE\":" + QuoteJsonText(check[0]) + "}"))
            return BuildFailureReply("删除审核关系失败");

    std::string currentForm;
    RowList otherForms;
    if (!env.tryGetRows("select FORM_ID from RE_FORM where TAB_TYPE_CODE=" + QuoteSqlText(tabTypeCode) +
                            " and FORM_ID<>" + formId,
                        otherForms))
        return BuildFailureReply(kFormDeletionFailed);
    if (!otherForms.empty()) {
        if (!TryFindCurrentFormOfTabType(tabTypeCode, true, "and FORM_ID<>" + formId, currentForm))
            return BuildFailureReply(kFormDeletionFailed);
        // When no current form is found, the first listed one stands in, so that the rights row
        // written below names an existing form. The list has no fixed order.
        if (currentForm.empty())
            currentForm = otherForms[0][0];
    } else if (DeleteMainSubLinks(tabTypeCode) != 0) {
        return BuildFailureReply("删除主从表关系失败");
    }
    // For the last form of a type currentForm is empty, and the rights function then only drops
    // rows without adding one. It also fails when the role has no readable form rights, which
    // stops the removal here.
    if (UpdateFormRightsAfterFormRemoval(formId, tabTypeCode, env.GetManagementLevelCode(),
                                         env.GetUserRoleId(), currentForm) != 0)
        return BuildFailureReply("更新当前用户的报表数据权限失败");
    if (env.deleteDB("delete from RE_FORM where FORM_ID = " + formId) != 0)
        return BuildFailureReply(kFormDeletionFailed);
    return kFormRemovalSucceeded;
}

// Refuses in order on bad ids, a missing design right, another user's lock and, for the last form
// of a type, a type still in use. These tests come before the first deletion.
std::string ReportRuleRemoveFormToRule(const std::string& parameter) {
    std::string ruleId, formId;
    ReadKey(parameter, "RULE_ID#", ruleId);
    ReadKey(parameter, "FORM_ID#", formId);
    if (ruleId.empty() || formId.empty() || !IsIdText(ruleId) || !IsIdText(formId))
        return BuildBadParameterReply();
    if (std::string refusal = RefuseFormDesignWithoutRight(formId); !refusal.empty())
        return refusal;
    CGSysEnv& env = GetSysEnv();
    // A failed read is no answer: it must not pass for "not locked", "no other rule" or "other forms".
    bool locked = false;
    // Only a lock held by someone else counts; the current user's own editing does not prevent the
    // removal.
    if (!env.tryHasRow("select 1 from RE_FORM where form_id=" + formId +
                           " and modify_state=1 and modify_user<>" + QuoteSqlText(env.GetCurrentUserID()),
                       locked))
        return BuildFailureReply(kFormDeletionFailed);
    if (locked)
        return BuildFailureReply("其他用户正在修改此表式,不能删除！");
    // Counts links to other rules. A form in rules 5 and 7 that is removed from 5 gives 1, so only
    // its link goes; a count of 0 deletes the form itself.
    bool onlyThisRule = false;
    if (!env.tryIsCountZero(
            "select count(*) from RL_FORM_RULE where FORM_ID=" + formId + " and RULE_ID<>" + ruleId,
            onlyThisRule))
        return BuildFailureReply(kFormDeletionFailed);
    if (onlyThisRule) {
        RowList forms;
        // The join lists all forms of the same table type, this one included, so exactly one row
        // means it is the type's last form.
        if (!env.tryGetRows("select a1.FORM_ID,a1.TAB_TYPE_CODE from RE_FORM a,RE_FORM "
                            "a1,re_tab_type b where a.TAB_TYPE_CODE = "
                            "b.TAB_TYPE_CODE and a1.TAB_TYPE_CODE = b.TAB_TYPE_CODE  and a.FORM_ID "
                            "= " +
                                formId,
                            forms))
            return BuildFailureReply(kFormDeletionFailed);
        std::string message;
        // The type is tested only when it would be deleted along with the form. An unknown form
        // yields no row and skips this test, but DeleteForm then fails to find its table type.
        if (forms.size() == 1 && CheckTabTypeInUse(forms[0][1], message))
            return BuildFailureReply(message);
        std::string reply = DeleteForm(formId);
        if (reply != kFormRemovalSucceeded)
            return reply;
        if (env.deleteDB("delete from RL_FORM_INDICATOR where FORM_ID = " + formId) != 0)
            return BuildFailureReply("删除表式引用指标表中数据时失败！");
    }
    // This matters when another rule still holds the form; after DeleteForm the link is already
    // gone and no row matches.
    if (env.deleteDB("delete from RL_FORM_RULE where FORM_ID = " + formId + " and RULE_ID = " + ruleId) != 0)
        return BuildFailureReply("删除制度与表式关联时失败！");
    return BuildSuccessReply("删除表式成功");
}
