/*
 * Checks level codes against the layer widths and supplies the database steps that the editing and
 * the import of levels share. A caller reads the widths with ReadMgtLevelWidths, hands them to
 * ValidateMgtLevelCode, writes its rows and calls FinishMgtLevelChange last. Everything runs
 * through the one GetSysEnv() object, and a failed query is not passed off as an empty tree or a
 * missing setting.
 */
#include "mgtlevel/MgtLevelCode.h"

#include <cstdlib>

#include "db/DatabaseHolder.h"
#include "db/PreorderTree.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "indicators/SummaryCompileState.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"
#include "util/Time.h"

namespace {

constexpr const char* kSubtreeColumns = "select mgt_level_code,layer,mgt_level_name from us_mgt_level";

bool ReadMgtLevelOfUser(const std::string& userId, std::string& level, bool& found) {
    return GetSysEnv().tryGetFirstCell("select mgt_level from us_user where USR_ID = " + QuoteSqlText(userId),
                                       level, found);
}

}  // namespace

bool ValidateMgtLevelCode(const std::string& code, const std::string& widths, int& layer) {
    size_t length = 0;
    if (code != " ") {
        for (char c : code)
            if (c < '0' || c > '9')
                return false;
        length = code.size();
    }
    // The running sum is the full code length at layer k. With widths "022233" the sums are 0, 2,
    // 4, 6, 9, 12, so "110102" (6 digits) gives layer 3, and a 5-digit code matches no sum and is
    // refused. The blank code has length 0 and so needs a first width of 0.
    size_t sum = 0;
    for (size_t k = 0; k < widths.size(); ++k) {
        sum += static_cast<size_t>(widths[k] - '0');
        if (sum == length) {
            layer = static_cast<int>(k);
            return true;
        }
    }
    return false;
}

bool ReadUserMgtLevel(const std::string& userId, std::string& level) {
    bool found = false;
    return ReadMgtLevelOfUser(userId, level, found);
}

bool ReadCurrentUserMgtLevel(std::string& level) {
    bool found = false;
    return ReadMgtLevelOfUser(GetSysEnv().GetCurrentUserID(), level, found) && found;
}

bool BuildMgtLevelSubtreeQuery(const std::string& code, std::string& sql) {
    std::string order;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell(
            "select ORDER_NUM from us_mgt_level where MGT_LEVEL_CODE = " + QuoteSqlText(code), order, found))
        return false;
    if (!found) {
        // The condition 0 selects nothing but keeps the columns, so the caller can run the text
        // like any other subtree query.
        sql = std::string(kSubtreeColumns) + " where 0 order by order_num";
        return true;
    }
    const int first = std::atoi(order.c_str());
    int layer = 0;
    int last = first;
    if (!TreeSubtreeEnd(first, found, layer, last, "us_mgt_level", "ORDER_NUM", "LAYER"))
        return false;
    sql = std::string(kSubtreeColumns) + " where order_num >= " + std::to_string(first) +
          " and order_num <= " + std::to_string(last) + " order by order_num";
    return true;
}

bool ReadMgtLevelWidths(std::string& widths) {
    std::string value;
    bool found = false;
    widths.clear();
    if (!GetSysEnv().tryGetFirstCell("select VALUE from km_system where id='MGT_LEVEL_INIT'", value, found))
        return false;
    // "0,2,2,2,3,3" becomes "022233". With the separators gone each character is one layer, so a
    // width must be a single digit: "12" would read as two layers, 1 and 2.
    std::string digits;
    for (char c : value)
        if (c != ',' && c != '[' && c != ']')
            digits += c;
    widths = TrimAsciiSpace(digits);
    return true;
}

std::string FinishMgtLevelChange(const std::string& failure) {
    if (GetSysEnv().updateDB("update IN_INDICATOR_SET set last_modify=" + std::to_string(GetCurrentTimeMs()) +
                             " where ISET_CODE='MGT_LEVEL'") != 0)
        return BuildFailureReply(failure);
    const std::string marked = MarkSummaryTablesUncompiled("MGT_LEVEL");
    return marked.empty() ? std::string() : BuildFailureReply(marked);
}

bool LiftMgtLevelsToLayerOne() {
    // A failed read must not pass for "already at layer one".
    std::string lowest;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell("select min(LAYER) from US_MGT_LEVEL", lowest, found))
        return false;
    const int shallowest = std::atoi(lowest.c_str());
    // With a shallowest LAYER of 3 every level drops by 2: 3 becomes 1 and 5 becomes 3, so the
    // distances between layers stay.
    return shallowest <= 1 ||
           GetSysEnv().updateDB("update US_MGT_LEVEL set LAYER=LAYER-" + std::to_string(shallowest - 1)) == 0;
}

// The expression goes into the statement as it is, so the caller passes finished SQL: a quoted
// literal such as ' ' or a subselect in parentheses.
bool MoveMgtLevelAdministrators(const std::string& levelSql) {
    return GetSysEnv().updateDB(
               "update US_USER set MGT_LEVEL = " + levelSql +
               " where USR_ID = 0 or USR_ID in (select USR_ID from RL_USR_ROLE where ROLE_ID "
               "in (select ROLE_ID from US_ROLE where ROLE_TYPE = 1))") == 0;
}
