#include "mgtlevel/LevelWindows.h"

#include "db/SqlText.h"
#include "db/TableColumns.h"
#include "env/Ini.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "mgtlevel/MgtLevelCode.h"
#include "util/AsciiText.h"
#include "util/Text.h"

namespace {

struct WindowRequest {
    std::string columns;  // the checked column list
    std::string anchor;
    std::string layer;
    std::string rowCount;
    std::string forwardCount;
};

enum class RequestCheck { kUsable, kNumberMissing, kUnusable };

RequestCheck ReadWindowRequest(const std::string& parameter, WindowRequest& request) {
    StringList names;
    RowList rows;
    std::string fieldList;
    const bool hasFields = GetJsonPathValue(fieldList, "field#", parameter, 1) &&
                           ParseJsonTable(names, rows, parameter) && !names.empty();
    GetJsonPathValue(request.anchor, "order_num#", parameter, 1);
    GetJsonPathValue(request.layer, "layer#", parameter, 1);
    GetJsonPathValue(request.rowCount, "row_count#", parameter, 1);
    GetJsonPathValue(request.forwardCount, "forward_count#", parameter, 1);
    for (const std::string* value :
         {&request.anchor, &request.layer, &request.rowCount, &request.forwardCount})
        if (value->empty())
            return RequestCheck::kNumberMissing;
    if (!hasFields)
        return RequestCheck::kUnusable;
    // Only columns of the level table and whole numbers reach the statement.
    // A failed read answers as the refusal does: the empty text of a failed statement.
    bool named = false;
    if (!CheckTableColumns("US_MGT_LEVEL", names, named) || !named)
        return RequestCheck::kUnusable;
    request.columns = JoinTexts(names, ",");
    for (const std::string* value : {&request.anchor, &request.layer, &request.rowCount})
        if (!IsIntegerText(*value))
            return RequestCheck::kUnusable;
    // The step back is read by its leading digits: a text without them steps back no row.
    request.forwardCount = std::to_string(ReadLeadingInteger(request.forwardCount));
    return RequestCheck::kUsable;
}

std::string AnswerWindow(const WindowRequest& request, const std::string& prefix) {
    // The window starts at the anchor, or that many rows within the depth limit before it.
    const std::string start =
        request.forwardCount == "0"
            ? " select ifnull(min(order_num),0) from (select * from US_MGT_LEVEL where layer<=" +
                  request.layer + " and order_num = " + request.anchor + " order by order_num DESC limit 1) "
            : " select ifnull(min(order_num),0) from (select * from US_MGT_LEVEL where layer<=" +
                  request.layer + " and order_num<" + request.anchor + " order by order_num DESC limit " +
                  request.forwardCount + ") ";
    return GetSysEnv().queryToJson(
        " select " + request.columns + " from US_MGT_LEVEL where layer<=" + request.layer +
            " and order_num>=(" + start + ") and " + BuildCodePrefixCondition("mgt_level_code", prefix) +
            " order by order_num ASC limit " + request.rowCount + " ",
        2, 0);
}

// The window, or the reply that refuses the parameter (the empty text for a statement that cannot run).
std::string WindowUnder(const std::string& parameter, const std::string* prefix) {
    WindowRequest request;
    switch (ReadWindowRequest(parameter, request)) {
        case RequestCheck::kNumberMissing:
            return BuildFailureReply("传入参数不正确");
        case RequestCheck::kUnusable:
            return std::string();
        case RequestCheck::kUsable:
            break;
    }
    if (prefix)
        return AnswerWindow(request, *prefix);
    std::string level;
    if (!ReadCurrentUserMgtLevel(level))
        return BuildFailureReply("获取当前用户管理级别失败！");
    return AnswerWindow(request, TrimAsciiSpace(level));
}

}  // namespace

std::string MgtlevelFindMgtLevelslOverLayerByCurMgtLevel(const std::string& parameter) {
    const std::string prefix = TrimAsciiSpace(GetSysEnv().GetManagementLevelCode());
    return WindowUnder(parameter, &prefix);
}

std::string MgtlevelFindMgtLevelslOverLayerByLoginUser(const std::string& parameter) {
    return WindowUnder(parameter, nullptr);
}
