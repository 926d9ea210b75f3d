#include "indicators/FormDesignState.h"

#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"

std::string SetFormDesignState(const std::string& parameter, int designState) {
    // A form id that is no integer leaves nothing for the statement to match.
    std::string formId;
    GetJsonPathValue(formId, "form_id#", parameter, 1);
    if (!IsIntegerText(formId) ||
        GetSysEnv().compileDB("update re_form set design_state =? where form_id = ?",
                              {std::to_string(designState), formId}) != 0)
        return BuildFailureReply(kReplyFailed);
    return BuildSuccessReply("成功");
}
