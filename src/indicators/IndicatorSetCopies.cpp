/*
 * Reads IN_INDICATOR_SET2 to tell who holds a working copy and to translate between live and
 * working codes. The three lock overloads chain, the first adding the environment's connection and
 * the second its current user, so the query and its verdict live in the last one only.
 */
#include "indicators/IndicatorSetCopies.h"

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"

int CheckIndicatorSetEditor(const std::string& setCode, int selector) {
    return CheckIndicatorSetEditorOnDb(setCode, selector, GetSysEnv());
}

int CheckIndicatorSetEditorOnDb(const std::string& setCode, int selector, CDatabaseHolder& database) {
    return CheckIndicatorSetEditorOnDb(setCode, selector, database, GetSysEnv().GetCurrentUserID());
}

int CheckIndicatorSetEditorOnDb(const std::string& setCode, int selector, CDatabaseHolder& database,
                                const std::string& userId) {
    // Both column names are literals, so the only outside text in the statement is the quoted set
    // code.
    const std::string column = selector == 1 ? "ISET_CODE" : "ISET_CODE_OLD";
    std::string editor;
    bool found = false;
    if (!database.tryGetFirstCell(
            " select EDITOR from IN_INDICATOR_SET2 where " + column + "=" + QuoteSqlText(setCode) + " ",
            editor, found))
        return -1;
    if (!found)
        return 0;
    // An empty editor is nobody's: it never counts as the current user's, not even for an empty id.
    return !editor.empty() && editor == userId ? 2 : 1;
}

bool GetWorkingSetCode(const std::string& liveCode, std::string& workingCode) {
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell(
            " select ISET_CODE from IN_INDICATOR_SET2 where ISET_CODE_OLD=" + QuoteSqlText(liveCode) + " ",
            workingCode, found))
        return false;
    // A set without a copy maps to itself, so a caller can go on with the result without first
    // testing for a copy.
    if (!found)
        workingCode = liveCode;
    return true;
}

bool GetOldSetCode(const std::string& workingCode, std::string& oldCode) {
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell(
            " select ISET_CODE_OLD from IN_INDICATOR_SET2 where ISET_CODE=" + QuoteSqlText(workingCode) + " ",
            oldCode, found))
        return false;
    // A live code passed in by mistake or by design comes back unchanged, unless some copy uses it
    // as its working code.
    if (!found)
        oldCode = workingCode;
    return true;
}
