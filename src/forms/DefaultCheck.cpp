/*
 * Creating the default check takes two steps, the CK_CHECK row and then the form's check tables,
 * and success is answered only when both are done.
 */
#include "forms/DefaultCheck.h"

#include "env/SysEnv.h"
#include "forms/EngineHooks.h"
#include "json/JsonReply.h"
#include "periods/PeriodText.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"

std::string CreateDefaultCheck(const std::string& formCode, const std::string& tabTypeCode,
                               const std::string& beginDate, const std::string& endDate) {
    // The dates are period codes, compared with the type's current period: nothing else is stored.
    if (!IsPeriodCodeText(beginDate) || !IsPeriodCodeText(endDate))
        return BuildFailureReply();
    // The form code becomes part of a JSON document here, so it is quoted as JSON text; in the
    // insert it is a bound value.
    const std::string dataSource =
        "{\"datasource\":{\"field\":[\"no\",\"source\",\"period\",\"type\"],\"value\":[[\"A\"," +
        QuoteJsonText(formCode) + ",\"this\",\"1\"]]}}";
    CGSysEnv& env = GetSysEnv();
    // The order matters: when the insert fails, the || skips the creation of the tables.
    if (env.compileDB(
            "insert into CK_CHECK(CHECK_CODE,CHECK_NAME,CHECK_OBJECT,BEGIN_DATE,END_DATE,SUSPEND_FLAG,"
            "DATASOURCE,ORDER_NUM,CREATOR,TAB_TYPE_CODE,COMPILE_STATE) values(?,?,?,?,?,1,?,0,?,?,0)",
            {formCode, "默认审核公式", formCode, beginDate, endDate, dataSource, env.GetCurrentUserID(),
             tabTypeCode}) != 0 ||
        !CreateFormCheckTables(formCode))
        return BuildFailureReply();
    return BuildSuccessReply();
}
