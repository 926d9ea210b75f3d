/*
 * Turns a command name and a parameter text into a reply by way of one fixed table of rows, each
 * with a name and a handler and, where needed, hooks that run around it. The name is folded to
 * lower case and trimmed, the row is looked up, and its handler writes the reply. The result is 1
 * when a reply was written and 0 when no bound row was found or a pre-hook refused. The program's
 * table is searched through a hash index built on first use, another table row by row; both
 * searches must keep the same rules on case, blanks, duplicates and unbound handlers.
 */
#include "handlers/CommandTable.h"

#include <string_view>
#include <unordered_map>
#include <utility>

#include "handlers/BatchCheckHandlers.h"
#include "handlers/CheckHandlers.h"
#include "handlers/ComputeHandlers.h"
#include "handlers/DataEditHandlers.h"
#include "handlers/DataPackageHandlers.h"
#include "handlers/EmptyHandlers.h"
#include "handlers/FormListHandlers.h"
#include "handlers/IndicatorFileHandlers.h"
#include "handlers/IndicatorHandlers.h"
#include "handlers/IndicatorSetHandlers.h"
#include "handlers/LoginHandlers.h"
#include "handlers/MainPageHandlers.h"
#include "handlers/MgtLevelHandlers.h"
#include "handlers/OneTabExportHandlers.h"
#include "handlers/OneTableHandlers.h"
#include "handlers/PeriodRemovalHandlers.h"
#include "handlers/QueryHandlers.h"
#include "handlers/ReportDataHandlers.h"
#include "handlers/ReportDesignHandlers.h"
#include "handlers/ReportEditHandlers.h"
#include "handlers/ReportPeriodHandlers.h"
#include "handlers/ReportRuleHandlers.h"
#include "handlers/ReportStateHandlers.h"
#include "handlers/RoleRightHandlers.h"
#include "handlers/RuleImportRunHandlers.h"
#include "handlers/RulePackageHandlers.h"
#include "handlers/RuleTransferHandlers.h"
#include "handlers/SpecialityHandlers.h"
#include "handlers/SummaryCatalogueHandlers.h"
#include "handlers/SummaryExportHandlers.h"
#include "handlers/SummaryHandlers.h"
#include "handlers/SystemCleanHandlers.h"
#include "handlers/UserHandlers.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"
#include "util/Text.h"

namespace {

// White space as Unicode defines it, in UTF-8: the ASCII controls TAB to CR, the blank, NEL, the
// no-break spaces, the typographic spaces, the line and paragraph separators and the ideographic space.
constexpr std::string_view kWhiteSpaces[] = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

// Length of the white-space character that the text begins (or ends) with; 0 when there is none.
// A visible ASCII character is no white space nor part of one: a command's name is spared the search.
bool IsVisibleAscii(char c) {
    // The bounds take '!' (0x21) to '~' (0x7E) and leave out the blank and DEL (0x7F). A byte of a
    // multi-byte UTF-8 character is 0x80 or more and fails on either kind of platform: where char
    // is signed it is negative and fails the first test, where char is unsigned it fails the
    // second. Such bytes must go on to the search, since 0xC2, 0xE1, 0xE2 and 0xE3 begin entries
    // of the list.
    return c > ' ' && c < 0x7F;
}

// The length is counted in bytes, so that the caller can cut exactly that much from the front: 1
// for a TAB, 2 for NEL (C2 85), 3 for the ideographic space (E3 80 80). Only one character is
// measured; a run of blanks takes one call for each, which is what the loop in TrimWhiteSpace
// does.
size_t LeadingWhiteSpace(std::string_view text) {
    // The test for empty has to come first, because front() of an empty view is undefined. The
    // case does occur: TrimWhiteSpace asks once more after it has cut a text of nothing but blanks
    // down to nothing.
    if (text.empty() || IsVisibleAscii(text.front()))
        return 0;
    // The order of the list does not matter, as no entry is the beginning of another and so at
    // most one can match. An entry must match with all its bytes: a text that breaks off inside a
    // character, such as E2 80 alone, matches nothing and is left as it is.
    for (std::string_view space : kWhiteSpaces)
        if (text.starts_with(space))
            return space.size();
    // Reached by a first byte that is neither visible ASCII nor the start of a listed character,
    // for example DEL or a Chinese character such as E4 BC A0. It stays in the text and ends the
    // trimming on this side.
    return 0;
}

// The counterpart for the end of the text. It compares whole byte sequences with the ending, so it
// need not work out where the last character begins: for "a" followed by C2 A0 the result is 2,
// and cutting two bytes leaves "a" with no stray lead byte behind.
size_t TrailingWhiteSpace(std::string_view text) {
    // The last byte alone is enough for this shortcut. In UTF-8 a multi-byte character ends in a
    // continuation byte, 0x80 to 0xBF, which is not visible ASCII, so no white space of two or
    // three bytes is passed over. As above, the empty test must stand before back().
    if (text.empty() || IsVisibleAscii(text.back()))
        return 0;
    // No entry is the ending of another either, so the first match is the only one. A text ending
    // in E2 80 85 gives 3 and is not mistaken for NEL, which also ends in 85, because the entry
    // for NEL includes its lead byte C2.
    for (std::string_view space : kWhiteSpaces)
        if (text.ends_with(space))
            return space.size();
    // A last byte that also ends a white-space character is not enough to match. E4 BD A0, a
    // Chinese character, ends in A0 like the no-break space C2 A0, but the byte before it is BD,
    // so the result is 0 and the character is kept whole.
    return 0;
}

// Cuts white space from both ends and keeps what stands inside the text. For C2 A0, a blank,
// "login_login" and a line feed, the front loop cuts 2 bytes and then 1, the back loop cuts 1, and
// the 11 bytes of the name remain.
std::string TrimWhiteSpace(const std::string& text) {
    // The view lets both loops move the ends without copying or changing the text. It only borrows
    // the characters of the parameter, so it must not leave this function.
    std::string_view view = text;
    // The length is both the condition and the amount to cut, and 0 ends the loop. Each round
    // removes at least one byte, so the loop comes to an end, and it cannot cut more than the view
    // holds, because the matched entry lies inside it.
    while (size_t length = LeadingWhiteSpace(view))
        view.remove_prefix(length);
    // Works on what the front loop has left. For a text of three blanks the front loop has already
    // taken all three, the view is empty, and this loop ends at its first test; the result is then
    // the empty text.
    while (size_t length = TrailingWhiteSpace(view))
        view.remove_suffix(length);
    // The result is a string of its own, so no caller has to keep the source alive or unchanged.
    // FindBoundCommand assigns it back to the very string that was trimmed, and DispatchCommand
    // trims a temporary.
    return std::string(view);
}

// Runs the row's hooks and handler; 0 when the pre-hook refuses.
int RunCommandEntry(const CommandEntry& entry, const std::string& parameter, std::string& reply) {
    // The pre-hook sees the same parameter the handler would get. When it answers 0, neither the
    // handler nor the post-hook runs, and the reply keeps whatever the caller had in it. A row
    // without a pre-hook goes straight on to its handler; in the program's table only row 1,
    // "Test_test", names hooks.
    if (entry.preHook && entry.preHook(parameter) == 0)
        return 0;
    // The handler is not tested for null here. Both ways of finding a row pass over the rows
    // without one, and any new caller of this function has to do the same. The assignment replaces
    // the former content of the reply as a whole.
    reply = entry.handler(parameter);
    // The post-hook runs once the reply is stored and is given the parameter, not the reply. If
    // the handler throws, the function is left before this point, so a post-hook cannot be relied
    // on for work that must also happen after a failure.
    if (entry.postHook)
        entry.postHook(parameter);
    // The 1 says that the handler ran, not that it did its work; a failure of the command itself
    // has to be read from the reply.
    return 1;
}

// The command table's rows by name folded to lower case: for each name the first row, in table order,
// that has a handler. Built once, on the first command.
const std::unordered_map<std::string, const CommandEntry*>& GetCommandIndex() {
    // C++ runs the initialiser of a local static once, even when several threads make the first
    // call together: the others wait until it is done. After that the map is const, so lookups
    // from several threads need no lock. Filling it inside a lambda is what allows a map built by
    // statements to be const.
    static const std::unordered_map<std::string, const CommandEntry*> index = [] {
        // The values are pointers to the table's own rows, not copies, so a hit brings the handler
        // and the hooks with it. They stay good because the table in GetCommandTable is static.
        std::unordered_map<std::string, const CommandEntry*> rows;
        // The loop variable must be a reference: with a copy, &entry would point to something that
        // is gone after the round. The handler test must come before the insertion, or an unbound
        // row would hold its name and shut out a bound row further down. With
        // "mgtlevel_createMgtLevel" both rows, 465 and 468, are bound; 465 goes in, and emplace
        // leaves it there when 468 comes.
        for (const CommandEntry& entry : GetCommandTable())
            if (entry.handler)
                rows.emplace(ToLowerAscii(entry.name), &entry);  // an earlier row keeps its place
        // The keys are folded but not trimmed, while a name looked up is both. Names in the table
        // must therefore be written without blanks at either end, as a key with such a blank could
        // not be hit.
        return rows;
    }();
    // Returned by reference so that a lookup does not copy the whole map. Callers should bind it
    // to a reference too, as both callers here do.
    return index;
}

}  // namespace

// Finds the row that a name stands for, whatever the case of its letters and the white space
// around it: " Login_LOGIN " becomes "login_login" and gives row 5. The name is taken by value
// because it is rewritten on the way. The result points into the table that was passed, so it is
// good only as long as those rows are, and it is nullptr when nothing bound is found. A name of
// blanks only becomes empty and matches no row of the program's table.
const CommandEntry* FindBoundCommand(std::span<const CommandEntry> table, std::string name) {
    // The index compares its lower-case keys exactly, so an unfolded name would miss there; the
    // row scan further down does without this step. The loop changes the function's own copy in
    // place, not the caller's string.
    for (char& c : name)
        c = ToLowerAsciiChar(c);
    // Serves both searches, since the table holds its names without surrounding blanks. Without it
    // "user_list" followed by a line feed would not be found as row 12.
    name = TrimWhiteSpace(name);
    // The program's own table through its index: every page call looks its command up several times.
    if (table.data() == GetCommandTable().data() && table.size() == GetCommandTable().size()) {
        // The index may be used only when both the start and the length of the span agree with the
        // program's table. A span of its first 10 rows has the same start, but the index would
        // also find rows beyond it, such as "user_list" in row 12; the length test sends such a
        // span to the row scan.
        const auto& index = GetCommandIndex();
        // A plain find leaves the map as it is on a miss. The subscript operator would add an
        // entry for each unknown name, and a const map does not offer it.
        const auto row = index.find(name);
        // A miss is final and does not go on to the row scan: the index holds the name of each
        // bound row, so the scan could find nothing more.
        return row == index.end() ? nullptr : row->second;
    }
    // Another table is searched from its first row on each call, and the first bound match wins,
    // which is the rule the index keeps too. Nothing about the table is remembered between calls,
    // so its owner may change or drop it once the returned pointer is no longer used.
    for (const CommandEntry& entry : table)
        // A row whose handler is not bound yet is passed over as if it were not there.
        if (entry.handler && EqualsNoCaseAscii(entry.name, name))
            return &entry;
    // The same answer stands for an empty table, a name that no row has and a name whose rows are
    // all unbound. Callers have to test for it before they use the row.
    return nullptr;
}

// Runs a command from a table the caller supplies, which may be any run of rows. FindBoundCommand
// picks the row and RunCommandEntry runs it, so case, blanks and hooks are treated as they are for
// the program's own table. The reply is changed only when the handler ran.
int DispatchCommandIn(std::span<const CommandEntry> table, std::string name, std::string parameter,
                      std::string& reply) {
    // The name is moved because it is not needed again. The entry points into the caller's table,
    // so those rows must stay in place until the handler and the post-hook have returned.
    const CommandEntry* entry = FindBoundCommand(table, std::move(name));
    // The test guards the dereference of a nullptr. A 0 from here can mean that no bound row was
    // found or that the pre-hook refused; a caller that must tell the two apart has to ask
    // FindBoundCommand itself.
    return entry ? RunCommandEntry(*entry, parameter, reply) : 0;
}

// Does for the program's table what DispatchCommandIn does for a given one, but goes straight to
// the index without comparing spans. The name is prepared here separately, so a change to the
// rules on case or white space has to be made both here and in FindBoundCommand, or the two would
// disagree on which commands exist.
int DispatchCommand(std::string name, std::string parameter, std::string& reply) {
    // The first command to come here or to FindBoundCommand with the program's table pays for
    // going through all the rows; from then on a command costs one hash lookup.
    const auto& index = GetCommandIndex();
    // Folds first and trims second, as FindBoundCommand does, and folds with the same function
    // that made the keys. A TAB followed by "USER_List" and a blank becomes "user_list" and hits
    // row 12. The name is moved, as nothing below reads it.
    const auto row = index.find(TrimWhiteSpace(ToLowerAscii(std::move(name))));
    // Only the end of the map has to be tested. The pointer in a row of the index is the address
    // of a table row and so cannot be null, and that row has a handler because unbound rows were
    // left out when the index was built.
    return row == index.end() ? 0 : RunCommandEntry(*row->second, parameter, reply);
}

// The way in for a parameter whose bytes may not be UTF-8; the handlers and hooks run through it
// get well-formed text only. There are three outcomes. A well-formed parameter is handled just as
// by DispatchCommand. An ill-formed one for a bound command gives 1 and a failure reply, without
// running the handler. An ill-formed one for an unknown name gives 0 and leaves the reply alone.
int DispatchOutsideCommand(std::string name, std::string parameter, std::string& reply) {
    // The whole parameter is checked before anything runs, so a bad byte near its end cannot stop
    // a command halfway through its work. The name needs no check of its own, as an ill-formed one
    // matches no row. Moving the name here does not harm the lookup below, because this branch
    // returns.
    if (IsWellFormedUtf8(parameter))
        return DispatchCommand(std::move(name), std::move(parameter), reply);
    // Only a bound command is answered: an unknown name stays unknown.
    if (!FindBoundCommand(GetCommandTable(), std::move(name)))
        return 0;
    // The text tells the user, in Chinese, that the parameter passed in is not correct. The
    // pre-hook is not asked on this path: "Test_test" with a parameter holding the byte FF, which
    // cannot occur in UTF-8, gets this reply without a call of TestPreHook.
    reply = BuildFailureReply("传入参数不正确");
    // Here 1 means that the reply holds the answer, although no handler ran. With 0 the caller
    // could not tell this case from an unknown command.
    return 1;
}

// One line per row, in the order the pages' commands are searched. A row with nullptr is a command
// whose handler belongs to a subsystem not built yet: it answers like an unknown command until bound.
// Rows that share a handler say whose handler they take.
std::span<const CommandEntry> GetCommandTable() {
    // Static, because the spans, the index and the pointers from FindBoundCommand all refer to
    // these rows after the call. The names are the lookup keys, odd spellings included: correcting
    // "indicator_findIncicatorBySetCode" would make the present name unknown. Letter case does not
    // count, so "reportdesign_" and "reportDesign_" are one prefix. The order decides only between
    // rows of the same name. A row with EmptyCommandHandler is bound and gets answered, unlike a
    // row with nullptr.
    static const CommandEntry table[] = {
        // Test
        /* 1 */ {"Test_test", EmptyCommandHandler, TestPreHook, TestPostHook},
        // systemClean
        /* 2 */ {"systemClean_cleanSynchTime", systemClean_cleanSynchTime},
        /* 3 */ {"systemClean_cleanDeDaAll", systemClean_cleanDeDaAll},
        /* 4 */ {"systemClean_cleanGarbage", systemClean_cleanGarbage},
        // login
        /* 5 */ {"login_login", login_login},
        /* 6 */ {"login_logout", login_logout},
        /* 7 */ {"login_login_local", login_login_local},
        /* 8 */ {"login_exit_local", login_exit_local},
        // user
        /* 9 */ {"user_create", user_create},
        /* 10 */ {"user_modify", user_modify},
        /* 11 */ {"user_remove", user_remove},
        /* 12 */ {"user_list", user_list},
        /* 13 */ {"user_checkLoginName", user_checkLoginName},
        /* 14 */ {"user_detail", user_detail},
        /* 15 */ {"user_modifyLoginPwd", user_modifyLoginPwd},
        /* 16 */ {"user_resetLoginPwd", user_resetLoginPwd},
        /* 17 */ {"user_importUsers", user_importUsers},
        /* 18 */ {"user_exportUsers", user_exportUsers},
        /* 19 */ {"user_findReceiver", user_findReceiver},
        // Speciality
        /* 20 */ {"Speciality_Modify", Speciality_Modify},
        /* 21 */ {"Speciality_Create", Speciality_Create},
        /* 22 */ {"Speciality_Remove", Speciality_Remove},
        /* 23 */ {"Speciality_List", Speciality_List},
        /* 24 */ {"Speciality_GetAllUsr", EmptyCommandHandler},
        /* 25 */ {"Speciality_SaveAdmins", Speciality_SaveAdmins},
        /* 26 */ {"Speciality_DeleteSpeUsr", EmptyCommandHandler},
        /* 27 */ {"Speciality_GetSpeUsrList", EmptyCommandHandler},
        /* 28 */ {"Speciality_findAdmins", Speciality_findAdmins},
        /* 29 */ {"Speciality_findNoAssignUsers", Speciality_findNoAssignUsers},
        // reportPeriod
        /* 30 */ {"reportPeriod_find", reportPeriod_find},
        /* 31 */ {"reportPeriod_create", reportPeriod_create},
        /* 32 */ {"reportPeriod_active", reportPeriod_active},
        /* 33 */ {"reportPeriod_pause", reportPeriod_pause},
        /* 34 */ {"reportPeriod_close", reportPeriod_close},
        /* 35 */ {"reportPeriod_remove", reportPeriod_remove},
        /* 36 */ {"reportPeriod_findAllPeriod", reportPeriod_findAllPeriod},
        /* 37 */ {"reportPeriod_savePeriods", reportPeriod_savePeriods},
        /* 38 */ {"reportPeriod_findCurPeriodByFormIds", reportPeriod_findCurPeriodByFormIds},
        /* 39 */ {"reportPeriod_findPreviousPeriod", reportPeriod_findPreviousPeriod},
        /* 40 */ {"reportPeriod_findRelativePeriod", reportPeriod_findRelativePeriod},
        /* 41 */ {"reportPeriod_saveAndActivePeriod", reportPeriod_saveAndActivePeriod},
        /* 42 */ {"reportPeriod_findPeriodSetting", reportPeriod_findPeriodSetting},
        /* 43 */ {"reportPeriod_savePeriodSetting", reportPeriod_savePeriodSetting},
        // check
        /* 44 */ {"check_findByFormId", check_findByFormId},
        /* 45 */ {"check_createBase", check_createBase},
        /* 46 */ {"check_remove", check_remove},
        /* 47 */ {"check_modifyBase", check_modifyBase},
        /* 48 */ {"check_execute", check_execute},
        /* 49 */ {"check_modifyCheckObject", check_modifyCheckObject},
        /* 50 */ {"check_finish", check_finish},
        /* 51 */ {"check_findTextByCode", check_findTextByCode},
        /* 52 */ {"check_begin", check_begin},
        /* 53 */ {"check_saveCheckTxt", check_saveCheckTxt},
        /* 54 */ {"check_findCheckJsUrl", check_findCheckJsUrl},
        /* 55 */ {"check_exeTblCheck", check_exeTblCheck},
        /* 56 */ {"check_queryCheckStatus", check_queryCheckStatus},
        /* 57 */ {"check_exeMulTblCheck", check_exeMulTblCheck},
        /* 58 */ {"check_findKindredChecks", check_findKindredChecks},
        /* 59 */ {"check_copyMultiChecks", check_copyMultiChecks},
        /* 60 */ {"check_copyOneCheck", check_copyOneCheck},
        // batchcheck
        /* 61 */ {"batchcheck_findCheckText", batchcheck_findCheckText},
        /* 62 */ {"batchcheck_findCheckStates", batchcheck_findCheckStates},
        /* 63 */ {"batchcheck_exeFormula", batchcheck_exeFormula},
        /* 64 */ {"batchcheck_findErrors", batchcheck_findErrors},
        /* 65 */ {"batchcheck_findErrorUnits", batchcheck_findErrorUnits},
        /* 66 */ {"batchcheck_findErrAndFormula", batchcheck_findErrAndFormula},
        /* 67 */ {"batchcheck_findVRptName", batchcheck_findVRptName},
        /* 68 */ {"batchcheck_findCheckDateAndErrSum", batchcheck_findCheckDateAndErrSum},
        /* 69 */ {"batchcheck_findCheckErrorMsg", batchcheck_findCheckErrorMsg},
        /* 70 */ {"batchcheck_findComipleStates", batchcheck_findComipleStates},
        /* 71 */ {"batchcheck_findCheckFormulaState", batchcheck_findCheckFormulaState},
        /* 72 */ {"batchcheck_exportErrors", batchcheck_exportErrors},
        // recode
        /* 73 */ {"recode_submitAudit", recode_submitAudit},
        /* 74 */ {"recode_findAuditState", recode_findAuditState},
        /* 75 */ {"recode_findRecodeReport", recode_findRecodeReport},
        /* 76 */ {"recode_exportResults", recode_exportResults},
        /* 77 */ {"recode_submitModify", recode_submitModify},
        // otherCheck
        /* 78 */ {"otherCheck_exeCheck", otherCheck_exeCheck},
        /* 79 */ {"otherCheck_findCheckState", otherCheck_findCheckState},
        /* 80 */ {"otherCheck_findCheckNum", otherCheck_findCheckNum},
        /* 81 */ {"otherCheck_clearTempTable", otherCheck_clearTempTable},
        /* 82 */ {"otherCheck_insertToTempTable", otherCheck_insertToTempTable},
        /* 83 */ {"otherCheck_findCheckResult", otherCheck_findCheckResult},
        /* 84 */ {"otherCheck_findRptByCode", otherCheck_findRptByCode},
        /* 85 */ {"otherCheck_deleteOneReport", otherCheck_deleteOneReport},
        /* 86 */ {"otherCheck_deleteNoHostRpt", otherCheck_deleteNoHostRpt},
        /* 87 */ {"otherCheck_exportReportInfo", otherCheck_exportReportInfo},
        // dataEdit
        /* 88 */ {"dataEdit_uploadAdjustMgtLevel", dataEdit_uploadAdjustMgtLevel},
        /* 89 */ {"dataEdit_findAdjustMgtLevel", dataEdit_findAdjustMgtLevel},
        /* 90 */ {"dataEdit_adjustMgtLevel", dataEdit_adjustMgtLevel},
        /* 91 */ {"dataEdit_adjustRptCode", dataEdit_adjustRptCode},
        /* 92 */ {"dataEdit_cleanImportTempFile", dataEdit_cleanImportTempFile},
        // roleRight
        /* 93 */ {"roleRight_modifyRoleCurMenu", roleRight_modifyRoleCurMenu},
        /* 94 */ {"roleRight_findRoleCurMenu", roleRight_findRoleCurMenu},
        /* 95 */ {"roleRight_findMenusByRole", roleRight_findMenusByRole},
        // LocalUsrReg
        /* 96 */ {"LocalUsrReg_DeleteClientUser", LocalUsrReg_DeleteClientUser},
        /* 97 */ {"LocalUsrReg_UpdateClientUser", LocalUsrReg_UpdateClientUser},
        /* 98 */ {"LocalUsrReg_InsertClientUser", LocalUsrReg_InsertClientUser},
        /* 99 */ {"LocalUsrReg_GetClientUserList", LocalUsrReg_GetClientUserList},
        // SvrReg
        /* 100 */ {"SvrReg_DeleteSvrItems", SvrReg_DeleteSvrItems},
        /* 101 */ {"SvrReg_UpdateSvrItems", SvrReg_UpdateSvrItems},
        /* 102 */ {"SvrReg_InsertSvrItems", SvrReg_InsertSvrItems},
        /* 103 */ {"SvrReg_GetSvrList", SvrReg_GetSvrList},
        // indicatorSys
        /* 104 */ {"indicatorSys_findIndicatorTreeForUpdate", indicatorSys_findIndicatorTreeForUpdate},
        /* 105 */ {"indicatorSys_createIndicatorSys", indicatorSys_createIndicatorSys},
        /* 106 */ {"indicatorSys_modifyIndicatorSys", indicatorSys_modifyIndicatorSys},
        /* 107 */ {"indicatorSys_remove", indicatorSys_remove},
        /* 108 */ {"indicatorSys_findfieldtype", indicatorSys_findfieldtype},
        /* 109 */ {"indicatorSys_findReportIndicatorTree", indicatorSys_findReportIndicatorTree},
        // Shares the handler of "indicatorSys_createIndicatorSys".
        /* 110 */ {"indicatorSys_createReportIndicatorSys", indicatorSys_createReportIndicatorSys},
        // indicatorSet
        /* 111 */ {"indicatorSet_getIndStruDesc", indicatorSet_getIndStruDesc},
        /* 112 */ {"indicatorSet_findIndStruDesc2", indicatorSet_findIndStruDesc2},
        /* 113 */ {"indicatorSet_findAllIndicatorSet", indicatorSet_findAllIndicatorSet},
        /* 114 */ {"indicatorSet_createIndicatorSet", indicatorSet_createIndicatorSet},
        /* 115 */ {"indicatorSet_modifyIndicatorSet", indicatorSet_modifyIndicatorSet},
        /* 116 */ {"indicatorSet_findIndicatorSet", indicatorSet_findIndicatorSet},
        /* 117 */ {"indicatorSet_findIndicatorSet2", indicatorSet_findIndicatorSet2},
        /* 118 */ {"indicatorSet_copyIndicatorSet", indicatorSet_copyIndicatorSet},
        /* 119 */ {"indicatorSet_createIndicatorSetBase", indicatorSet_createIndicatorSetBase},
        /* 120 */ {"indicatorSet_searchIndicatorSet", indicatorSet_searchIndicatorSet},
        /* 121 */ {"indicatorSet_removeSet", indicatorSet_removeSet},
        /* 122 */ {"indicatorSet_findDifferOrContent", indicatorSet_findDifferOrContent},
        /* 123 */ {"indicatorSet_findOldSetCode", indicatorSet_findOldSetCode},
        /* 124 */ {"indicatorSet_modifyISetStruDesc", indicatorSet_modifyISetStruDesc},
        // indicator
        /* 125 */ {"indicator_findIncicatorBySetCode", indicator_findIncicatorBySetCode},
        /* 126 */ {"indicator_findAllIndicatorBySetCode", indicator_findAllIndicatorBySetCode},
        /* 127 */ {"indicator_searchIndicator", indicator_searchIndicator},
        /* 128 */ {"indicator_findIndicator", indicator_findIndicator},
        /* 129 */ {"indicator_findIndicator2", indicator_findIndicator2},
        /* 130 */ {"indicator_findIndicatorItem", indicator_findIndicatorItem},
        /* 131 */ {"indicator_modifyIndicator", indicator_modifyIndicator},
        /* 132 */ {"indicator_createIndicator", indicator_createIndicator},
        /* 133 */ {"indicator_removeIndicator", indicator_removeIndicator},
        /* 134 */ {"indicator_removeAllIndicator", indicator_removeAllIndicator},
        /* 135 */ {"indicator_findIndicatorsOverLayer", indicator_findIndicatorsOverLayer},
        /* 136 */ {"indicator_saveIndicator", indicator_saveIndicator},
        /* 137 */ {"indicator_back", indicator_back},
        /* 138 */ {"indicator_indent", indicator_indent},
        /* 139 */ {"indicator_findIndicatorCount", indicator_findIndicatorCount},
        /* 140 */ {"indicator_findIndicatorByIds", indicator_findIndicatorByIds},
        /* 141 */ {"indicator_findIndicatorDetail", indicator_findIndicatorDetail},
        /* 142 */ {"indicator_findIndByForm", indicator_findIndByForm},
        // baseMetadata
        /* 143 */ {"baseMetadata_createCol", baseMetadata_createCol},
        /* 144 */ {"baseMetadata_removeCol", baseMetadata_removeCol},
        // reportDesign
        /* 145 */ {"reportDesign_findRptFormOfaKind", reportDesign_findRptFormOfaKind},
        /* 146 */ {"reportDesign_compareRptForms", reportDesign_compareRptForms},
        /* 147 */ {"reportDesign_findRptFormValidateInfo", reportDesign_findRptFormValidateInfo},
        // indicatorImport
        /* 148 */ {"indicatorImport_loadFile", indicatorImport_loadFile},
        /* 149 */ {"indicatorImport_findData", indicatorImport_findData},
        /* 150 */ {"indicatorImport_setSeparator", indicatorImport_setSeparator},
        /* 151 */ {"indicatorImport_loadData", indicatorImport_loadData},
        /* 152 */ {"indicatorImport_validateData", indicatorImport_validateData},
        /* 153 */ {"indicatorImport_findDataCount", indicatorImport_findDataCount},
        /* 154 */ {"indicatorImport_findImportStatus", indicatorImport_findImportStatus},
        /* 155 */ {"indicatorImport_cancelImport", indicatorImport_cancelImport},
        /* 156 */ {"indicatorImport_completeImport", indicatorImport_completeImport},
        /* 157 */ {"indicatorImport_findImportSetting", indicatorImport_findImportSetting},
        /* 158 */ {"indicatorImport_getImportInfo", indicatorImport_getImportInfo},
        // indicatorExport
        /* 159 */ {"indicatorExport_exportIndicator", indicatorExport_exportIndicator},
        /* 160 */ {"indicatorExport_findExportState", indicatorExport_findExportState},
        /* 161 */ {"indicatorExport_cancelExport", indicatorExport_cancelExport},
        /* 162 */ {"indicatorExport_completeExport", indicatorExport_completeExport},
        /* 163 */ {"indicatorExport_findExportSetting", indicatorExport_findExportSetting},
        /* 164 */ {"indicatorExport_getExportInfo", indicatorExport_getExportInfo},
        // indicatorSet
        /* 165 */ {"indicatorSet_findSetModifyState", indicatorSet_findSetModifyState},
        /* 166 */ {"indicatorSet_compareSet", indicatorSet_compareSet},
        /* 167 */ {"indicatorSet_findSetValidateInfo", indicatorSet_findSetValidateInfo},
        /* 168 */ {"indicatorSet_findRelativeRptForm", indicatorSet_findRelativeRptForm},
        /* 169 */ {"indicatorSet_findRptFormValidateInfo", indicatorSet_findRptFormValidateInfo},
        /* 170 */ {"indicatorSet_findModifiedSetInfo", indicatorSet_findModifiedSetInfo},
        /* 171 */ {"indicatorSet_findOriginalSetInfo", indicatorSet_findOriginalSetInfo},
        /* 172 */ {"indicatorSet_findAlikeItems", indicatorSet_findAlikeItems},
        /* 173 */ {"indicatorSet_submitModify", indicatorSet_submitModify},
        /* 174 */ {"indicatorSet_cancelModify", indicatorSet_cancelModify},
        /* 175 */ {"indicatorSet_cancelDelete", indicatorSet_cancelDelete},
        /* 176 */ {"indicatorSet_findIndicatorsByIds", indicatorSet_findIndicatorsByIds},
        /* 177 */ {"indicatorSet_findIndicatorsByIds2", indicatorSet_findIndicatorsByIds2},
        // tableDivide
        /* 178 */ {"tableDivide_findDivideInfo", tableDivide_findDivideInfo},
        /* 179 */ {"tableDivide_export", tableDivide_export},
        /* 180 */ {"tableDivide_divideStat", tableDivide_divideStat},
        /* 181 */ {"tableDivide_divideData", tableDivide_divideData},
        /* 182 */ {"tableDivide_findStatus", tableDivide_findStatus},
        /* 183 */ {"tableDivide_finishExport", tableDivide_finishExport},
        /* 184 */ {"tableDivide_cancel", tableDivide_cancel},
        // reportRule
        /* 185 */ {"reportRule_findRuleAndForm", reportRule_findRuleAndForm},
        /* 186 */ {"reportRule_createSubrule", reportRule_createSubrule},
        /* 187 */ {"reportRule_findNoUseForm", reportRule_findNoUseForm},
        /* 188 */ {"reportRule_createFormToRule", reportRule_createFormToRule},
        /* 189 */ {"reportRule_modifyRule", reportRule_modifyRule},
        /* 190 */ {"reportRule_removeFormToRule", reportRule_removeFormToRule},
        /* 191 */ {"reportRule_removeRule", reportRule_removeRule},
        /* 192 */ {"reportRule_findRuleAndFormByForm", reportRule_findRuleAndFormByForm},
        // reportDesign
        /* 193 */ {"reportDesign_findRDTabType", reportDesign_findRDTabType},
        // reportRule
        /* 194 */ {"reportRule_modifyForm", reportRule_modifyForm},
        /* 195 */ {"reportRule_createReportForm", reportRule_createReportForm},
        /* 196 */ {"reportRule_undoFormDesign", reportRule_undoFormDesign},
        /* 197 */ {"reportRule_setFormDesign", reportRule_setFormDesign},
        /* 198 */ {"reportRule_findFormPeriod", reportRule_findFormPeriod},
        /* 199 */ {"reportRule_cutPasteForm", reportRule_cutPasteForm},
        // reportDesign
        /* 200 */ {"reportDesign_findKindFormByTabTypeCode", reportDesign_findKindFormByTabTypeCode},
        // reportRule
        /* 201 */ {"reportRule_findRelation", reportRule_findRelation},
        /* 202 */ {"reportRule_findRelationForEdit", reportRule_findRelationForEdit},
        // ruleExport
        /* 203 */ {"ruleExport_beginExp", ruleExport_beginExp},
        /* 204 */ {"ruleExport_removeExport", ruleExport_removeExport},
        /* 205 */ {"ruleExport_findExportState", ruleExport_findExportState},
        /* 206 */ {"ruleExport_findExportFileUrl", ruleExport_findExportFileUrl},
        /* 207 */ {"ruleExport_viewExportInfo", ruleExport_viewExportInfo},
        // ruleImport
        /* 208 */ {"ruleImport_getImportContent", ruleImport_getImportContent},
        /* 209 */ {"ruleImport_importSet", ruleImport_importSet},
        /* 210 */ {"ruleImport_beginImport", ruleImport_beginImport},
        /* 211 */ {"ruleImport_uploadFile", ruleImport_uploadFile},
        /* 212 */ {"ruleImport_findImportStatus", ruleImport_findImportStatus},
        /* 213 */ {"ruleImport_removeImport", ruleImport_removeImport},
        /* 214 */ {"ruleImport_viewImportInfo", ruleImport_viewImportInfo},
        /* 215 */ {"ruleImport_validateCode", ruleImport_validateCode},
        // roleRight
        /* 216 */ {"roleRight_findRoleBySpec", roleRight_findRoleBySpec},
        /* 217 */ {"roleRight_findAllRightClass", roleRight_findAllRightClass},
        /* 218 */ {"roleRight_findRightClassByRole", roleRight_findRightClassByRole},
        /* 219 */ {"roleRight_findRoleRight", roleRight_findRoleRight},
        /* 220 */ {"roleRight_saveRoleRightCls", roleRight_saveRoleRightCls},
        /* 221 */ {"roleRight_createRole", roleRight_createRole},
        /* 222 */ {"roleRight_modifyRole", roleRight_modifyRole},
        /* 223 */ {"roleRight_removeRole", roleRight_removeRole},
        /* 224 */ {"roleRight_extendParentRight", roleRight_extendParentRight},
        /* 225 */ {"roleRight_extendChildRight", roleRight_extendChildRight},
        /* 226 */ {"roleRight_extendAllChildsRight", roleRight_extendAllChildsRight},
        /* 227 */ {"roleRight_findFormsByRole", roleRight_findFormsByRole},
        /* 228 */ {"roleRight_findFormInfos", roleRight_findFormInfos},
        /* 229 */ {"roleRight_saveFormRight", roleRight_saveFormRight},
        /* 230 */ {"roleRight_saveCheck", roleRight_saveCheck},
        /* 231 */ {"roleRight_saveCollect", roleRight_saveCollect},
        /* 232 */ {"roleRight_saveCompute", roleRight_saveCompute},
        /* 233 */ {"roleRight_saveIndicatorRight", roleRight_saveIndicatorRight},
        /* 234 */ {"roleRight_saveReportRuleRight", roleRight_saveReportRuleRight},
        /* 235 */ {"roleRight_saveRoleRight", roleRight_saveRoleRight},
        /* 236 */ {"roleRight_findUsersByRole", roleRight_findUsersByRole},
        /* 237 */ {"roleRight_createUsers", roleRight_createUsers},
        /* 238 */ {"roleRight_createAllUsers", roleRight_createAllUsers},
        /* 239 */ {"roleRight_removeUsers", roleRight_removeUsers},
        /* 240 */ {"roleRight_findNoAssignUsers", roleRight_findNoAssignUsers},
        /* 241 */ {"roleRight_removeAllUsers", roleRight_removeAllUsers},
        // mainPage
        /* 242 */ {"mainPage_findUserName", mainPage_findUserName},
        /* 243 */ {"mainPage_findSpecs", mainPage_findSpecs},
        // dataEdit
        /* 244 */ {"dataEdit_findMgtLevel", dataEdit_findMgtLevel},
        // mainPage
        /* 245 */ {"mainPage_findServerIP", mainPage_findServerIP},
        /* 246 */ {"mainPage_changeSpec", mainPage_changeSpec},
        /* 247 */ {"mainPage_changeMgtLevel", mainPage_changeMgtLevel},
        /* 248 */ {"mainPage_findRoles", mainPage_findRoles},
        /* 249 */ {"mainPage_changeRole", mainPage_changeRole},
        /* 250 */ {"mainPage_trackSession", mainPage_trackSession},
        /* 251 */ {"mainPage_isSystemInIntial", mainPage_isSystemInIntial},
        // mgtlevel
        /* 252 */ {"mgtlevel_findMgtLevelsByLoginUser", mgtlevel_findMgtLevelsByLoginUser},
        /* 253 */
        {"mgtlevel_findMgtLevelslOverLayerByCurMgtLevel", mgtlevel_findMgtLevelslOverLayerByCurMgtLevel},
        /* 254 */
        {"mgtlevel_findMgtLevelslOverLayerByLoginUser", mgtlevel_findMgtLevelslOverLayerByLoginUser},
        // dataExport
        /* 255 */ {"dataExport_getExportSet", dataExport_getExportSet},
        /* 256 */ {"dataExport_cancel", dataExport_cancel},
        // Shares the handler of "dataExport_cancel".
        /* 257 */ {"dataExport_finishExport", dataExport_cancel},
        /* 258 */ {"dataExport_findStatus", dataExport_findStatus},
        /* 259 */ {"dataExport_saveTemplate", dataExport_saveTemplate},
        /* 260 */ {"dataExport_createDataPackage", dataExport_createDataPackage},
        /* 261 */ {"dataExport_findExportTable", dataExport_findExportTable},
        /* 262 */ {"dataExport_findTemplates", dataExport_findTemplates},
        /* 263 */ {"dataExport_findTemplate", dataExport_findTemplate},
        // dataImport
        /* 264 */ {"dataImport_getImportSet", EmptyCommandHandler},
        /* 265 */ {"dataImport_cancel", EmptyCommandHandler},
        /* 266 */ {"dataImport_finishImport", EmptyCommandHandler},
        /* 267 */ {"dataImport_findStatus", EmptyCommandHandler},
        /* 268 */ {"dataImport_findImportReport", EmptyCommandHandler},
        /* 269 */ {"dataImport_importData", dataImport_importData},
        /* 270 */ {"dataImport_findValidateReport", EmptyCommandHandler},
        /* 271 */ {"dataImport_findValidateInfo", dataImport_findValidateInfo},
        /* 272 */ {"dataImport_validateData", EmptyCommandHandler},
        // mgtlevel
        /* 273 */ {"mgtlevel_findMgtLevels", mgtlevel_findMgtLevels},
        // dataImport
        /* 274 */ {"dataImport_findDescribe", dataImport_findDescribe},
        /* 275 */ {"dataImport_loadFile", dataImport_loadFile},
        // Shares the handler of "dataImport_loadFile".
        /* 276 */ {"dataImport_uploadFile", dataImport_loadFile},
        /* 277 */ {"dataImport_findAKindForm", dataImport_findAKindForm},
        /* 278 */ {"dataImport_viewExpInfo", dataImport_viewExpInfo},
        /* 279 */ {"dataImport_viewImportInfo", dataImport_viewImportInfo},
        /* 280 */ {"dataImport_findSucImpRptSum", dataImport_findSucImpRptSum},
        /* 281 */ {"dataImport_findValRes", dataImport_findValRes},
        /* 282 */ {"dataImport_findValInfo", dataImport_findValInfo},
        /* 283 */ {"dataImport_expValidInfo", dataImport_expValidInfo},
        /* 284 */ {"dataImport_ResetTask", dataImport_ResetTask},
        // reportEdit
        /* 285 */ {"reportEdit_modifyOrder", reportEdit_modifyOrder},
        /* 286 */ {"reportEdit_findReportInfo", reportEdit_findReportInfo},
        /* 287 */ {"reportEdit_findMgtLevelName", reportEdit_findMgtLevelName},
        /* 288 */ {"reportEdit_sumValue", reportEdit_sumValue},
        // dataEdit
        /* 289 */ {"dataEdit_removeReport", EmptyCommandHandler},
        /* 290 */ {"dataEdit_getAuditJSURL", EmptyCommandHandler},
        /* 291 */ {"dataEdit_getPageURL", dataEdit_getPageURL},
        /* 292 */ {"dataEdit_saveStatus", EmptyCommandHandler},
        /* 293 */ {"dataEdit_saveData", dataEdit_saveData},
        /* 294 */ {"dataEdit_getStatus", dataEdit_getStatus},
        // indicator
        /* 295 */ {"indicator_findIndicatorInfo", indicator_findIndicatorInfo},
        // dataEdit
        /* 296 */ {"dataEdit_getTabData", dataEdit_getTabData},
        /* 297 */ {"dataEdit_getTabDes", dataEdit_getTabDes},
        /* 298 */ {"dataEdit_getQueryCondition", dataEdit_getQueryCondition},
        // mgtLevel
        /* 299 */ {"mgtLevel_checkAndGetMgt", mgtLevel_checkAndGetMgt},
        // dataEdit
        /* 300 */ {"dataEdit_findReportList", dataEdit_findReportList},
        /* 301 */ {"dataEdit_findReportPos", dataEdit_findReportPos},
        /* 302 */ {"dataEdit_findRecordCount", dataEdit_findRecordCount},
        /* 303 */ {"dataEdit_removeRpt", dataEdit_removeRpt},
        /* 304 */ {"dataEdit_removeReports", dataEdit_removeReports},
        /* 305 */ {"dataEdit_findCodeAndMgtList", dataEdit_findCodeAndMgtList},
        /* 306 */ {"dataEdit_modifyRptcodeAndMgtLevel", dataEdit_modifyRptcodeAndMgtLevel},
        // check
        /* 307 */ {"check_findScriptChk", check_findScriptChk},
        // dataEdit
        /* 308 */ {"dataEdit_validateInputed", dataEdit_validateInputed},
        /* 309 */ {"dataEdit_getTableData", dataEdit_getTableData},
        /* 310 */ {"dataEdit_findDataByIndicator", dataEdit_findDataByIndicator},
        // reportdesign
        /* 311 */ {"reportdesign_insertReportTableByID", reportdesign_insertReportTableByID},
        /* 312 */ {"reportdesign_findReportTableByID", reportdesign_findReportTableByID},
        /* 313 */ {"reportdesign_findAllReportTable", reportdesign_findAllReportTable},
        /* 314 */ {"reportdesign_removeReportTableByID", reportdesign_removeReportTableByID},
        /* 315 */ {"reportdesign_modifyReportTableByID", reportdesign_modifyReportTableByID},
        /* 316 */ {"reportdesign_outputRDstrufile", reportdesign_outputRDstrufile},
        /* 317 */ {"reportdesign_inputRDstrufile", reportdesign_inputRDstrufile},
        /* 318 */ {"reportdesign_inputRDhtmlfile", reportdesign_inputRDhtmlfile},
        // reportDesign
        /* 319 */ {"reportDesign_replaceReportTableByID", reportDesign_replaceReportTableByID},
        // collectRptBrowse
        /* 320 */ {"collectRptBrowse_exportDBF", collectRptBrowse_exportDBF},
        /* 321 */ {"collectRptBrowse_findCollectRptInfo", collectRptBrowse_findCollectRptInfo},
        /* 322 */ {"collectRptBrowse_findCollectRptForm", collectRptBrowse_findCollectRptForm},
        /* 323 */ {"collectRptBrowse_createClass", collectRptBrowse_createClass},
        /* 324 */ {"collectRptBrowse_modifyClass", collectRptBrowse_modifyClass},
        /* 325 */ {"collectRptBrowse_removeClass", collectRptBrowse_removeClass},
        /* 326 */ {"collectRptBrowse_createCollectRpt", collectRptBrowse_createCollectRpt},
        /* 327 */ {"collectRptBrowse_modifyCollectRpt", collectRptBrowse_modifyCollectRpt},
        /* 328 */ {"collectRptBrowse_removeCollectRpt", collectRptBrowse_removeCollectRpt},
        /* 329 */ {"collectRptBrowse_findCollectUnitInfo", collectRptBrowse_findCollectUnitInfo},
        /* 330 */ {"collectRptBrowse_findYidInfo", collectRptBrowse_findYidInfo},
        /* 331 */ {"collectRptBrowse_findXidInfo", collectRptBrowse_findXidInfo},
        /* 332 */ {"collectRptBrowse_findResult", collectRptBrowse_findResult},
        /* 333 */ {"collectRptBrowse_findMaxPageCount", collectRptBrowse_findMaxPageCount},
        /* 334 */ {"collectRptBrowse_findCollectStatus", collectRptBrowse_findCollectStatus},
        /* 335 */ {"collectRptBrowse_exeCollectRpt", collectRptBrowse_exeCollectRpt},
        /* 336 */ {"collectRptBrowse_setPages", collectRptBrowse_setPages},
        /* 337 */ {"collectRptBrowse_findUnitInfoByPageNum", collectRptBrowse_findUnitInfoByPageNum},
        /* 338 */ {"collectRptBrowse_findLeftTopInfo", collectRptBrowse_findLeftTopInfo},
        /* 339 */ {"collectRptBrowse_findErrMsg", collectRptBrowse_findErrMsg},
        /* 340 */ {"collectRptBrowse_findCompileState", collectRptBrowse_findCompileState},
        /* 341 */ {"collectRptBrowse_findTaskCount", collectRptBrowse_findTaskCount},
        /* 342 */ {"collectRptBrowse_createHtml", collectRptBrowse_createHtml},
        /* 343 */ {"collectRptBrowse_exportExcel", collectRptBrowse_exportExcel},
        /* 344 */ {"collectRptBrowse_exportCollectData", collectRptBrowse_exportCollectData},
        /* 345 */ {"collectRptBrowse_publishCollect", collectRptBrowse_publishCollect},
        /* 346 */ {"collectRptBrowse_cutPasteCollectReport", collectRptBrowse_cutPasteCollectReport},
        /* 347 */ {"collectRptBrowse_findAllYidInfo", collectRptBrowse_findAllYidInfo},
        /* 348 */ {"collectRptBrowse_findXidAndResult", collectRptBrowse_findXidAndResult},
        /* 349 */ {"collectRptBrowse_findCollectDataSource", collectRptBrowse_findCollectDataSource},
        /* 350 */ {"collectRptBrowse_findSummaryTableExeName", collectRptBrowse_findSummaryTableExeName},
        // collectRptManage
        /* 351 */ {"collectRptManage_findCollectInfo", collectRptManage_findCollectInfo},
        /* 352 */ {"collectRptManage_addCollectRptClass", collectRptManage_addCollectRptClass},
        /* 353 */ {"collectRptManage_findPublishCollectRpt", collectRptManage_findPublishCollectRpt},
        /* 354 */ {"collectRptManage_addCollectRpt", collectRptManage_addCollectRpt},
        /* 355 */ {"collectRptManage_autoAddCollectRpt", collectRptManage_autoAddCollectRpt},
        /* 356 */ {"collectRptManage_clearPublishCollectRpt", collectRptManage_clearPublishCollectRpt},
        /* 357 */ {"collectRptManage_findCollectUnitInfo", collectRptManage_findCollectUnitInfo},
        /* 358 */ {"collectRptManage_findYidInfo", collectRptManage_findYidInfo},
        /* 359 */ {"collectRptManage_findResult", collectRptManage_findResult},
        /* 360 */ {"collectRptManage_findMaxPageCount", collectRptManage_findMaxPageCount},
        /* 361 */ {"collectRptManage_findLeftTopInfo", collectRptManage_findLeftTopInfo},
        /* 362 */ {"collectRptManage_findXidInfo", collectRptManage_findXidInfo},
        /* 363 */ {"collectRptManage_findUnitInfoByPageNum", collectRptManage_findUnitInfoByPageNum},
        /* 364 */ {"collectRptManage_createHtml", collectRptManage_createHtml},
        /* 365 */ {"collectRptManage_exportCollectData", collectRptManage_exportCollectData},
        /* 366 */ {"collectRptManage_exportExcel", collectRptManage_exportExcel},
        /* 367 */ {"collectRptManage_exportDBF", collectRptManage_exportDBF},
        /* 368 */ {"collectRptManage_modifyCollectClass", collectRptManage_modifyCollectClass},
        /* 369 */ {"collectRptManage_modifyCollectRpt", collectRptManage_modifyCollectRpt},
        /* 370 */ {"collectRptManage_pasteCollectRpt", collectRptManage_pasteCollectRpt},
        /* 371 */ {"collectRptManage_shareCollectRpt", collectRptManage_shareCollectRpt},
        /* 372 */ {"collectRptManage_deleteCollectRpt", collectRptManage_deleteCollectRpt},
        /* 373 */ {"collectRptManage_deleteClass", collectRptManage_deleteClass},
        // queryBrowse
        /* 374 */ {"queryBrowse_findQueryInfo", queryBrowse_findQueryInfo},
        /* 375 */ {"queryBrowse_createQuery", queryBrowse_createQuery},
        /* 376 */ {"queryBrowse_modifyQuery", queryBrowse_modifyQuery},
        /* 377 */ {"queryBrowse_removeQuery", queryBrowse_removeQuery},
        /* 378 */ {"queryBrowse_createClass", queryBrowse_createClass},
        /* 379 */ {"queryBrowse_modifyClass", queryBrowse_modifyClass},
        /* 380 */ {"queryBrowse_removeClass", queryBrowse_removeClass},
        /* 381 */ {"queryBrowse_findQueryStatus", queryBrowse_findQueryStatus},
        /* 382 */ {"queryBrowse_findQueryResult", queryBrowse_findQueryResult},
        /* 383 */ {"queryBrowse_findQueryForm", queryBrowse_findQueryForm},
        /* 384 */ {"queryBrowse_findClassInfo", queryBrowse_findClassInfo},
        // compute
        /* 385 */ {"compute_saveFormulaDesc", compute_saveFormulaDesc},
        /* 386 */ {"compute_findFormulaDesc", compute_findFormulaDesc},
        /* 387 */ {"compute_saveFormulaText", compute_saveFormulaText},
        /* 388 */ {"compute_finishFormula", compute_finishFormula},
        /* 389 */ {"compute_beginFormula", compute_beginFormula},
        /* 390 */ {"compute_removeFormula", compute_removeFormula},
        /* 391 */ {"compute_modifyFormula", compute_modifyFormula},
        /* 392 */ {"compute_createFormula", compute_createFormula},
        /* 393 */ {"compute_findFormula", compute_findFormula},
        /* 394 */ {"compute_findFormulaText", compute_findFormulaText},
        /* 395 */ {"compute_findCalcByFormId", compute_findCalcByFormId},
        /* 396 */ {"compute_execute", compute_execute},
        /* 397 */ {"compute_exeCompute", compute_exeCompute},
        /* 398 */ {"compute_findExeState", compute_findExeState},
        /* 399 */ {"compute_findComputeJsUrl", compute_findComputeJsUrl},
        /* 400 */ {"compute_getComputedData", compute_getComputedData},
        // collectRptDesign
        /* 401 */ {"collectRptDesign_findDatasources", collectRptDesign_findDatasources},
        /* 402 */ {"collectRptDesign_findReportForm", collectRptDesign_findReportForm},
        /* 403 */ {"collectRptDesign_saveCollectRptStyle", collectRptDesign_saveCollectRptStyle},
        /* 404 */ {"collectRptDesign_findValueScope", collectRptDesign_findValueScope},
        // oneTabImport
        /* 405 */ {"oneTabImport_findPeriods", oneTabImport_findPeriods},
        /* 406 */ {"oneTabImport_findFormStruDesc", oneTabImport_findFormStruDesc},
        /* 407 */ {"oneTabImport_findTaskList", oneTabImport_findTaskList},
        /* 408 */ {"oneTabImport_uploadFile", oneTabImport_uploadFile},
        /* 409 */ {"oneTabImport_findImportStatus", oneTabImport_findImportStatus},
        /* 410 */ {"oneTabImport_findfileData", oneTabImport_findfileData},
        /* 411 */ {"oneTabImport_modifyTemplate", oneTabImport_modifyTemplate},
        /* 412 */ {"oneTabImport_findTemplateList", oneTabImport_findTemplateList},
        /* 413 */ {"oneTabImport_findTemplate", oneTabImport_findTemplate},
        /* 414 */ {"oneTabImport_removeImport", oneTabImport_removeImport},
        /* 415 */ {"oneTabImport_beginImport", oneTabImport_beginImport},
        /* 416 */ {"oneTabImport_clearAll", oneTabImport_clearAll},
        // oneTabExport
        /* 417 */ {"oneTabExport_clearAll", oneTabExport_clearAll},
        // reportDesign
        /* 418 */ {"reportDesign_findYIndicators", reportDesign_findYIndicators},
        // oneTabExport
        /* 419 */ {"oneTabExport_findTaskList", oneTabExport_findTaskList},
        /* 420 */ {"oneTabExport_findExportState", oneTabExport_findExportState},
        /* 421 */ {"oneTabExport_create", oneTabExport_create},
        /* 422 */ {"oneTabExport_pauseTask", oneTabExport_pauseTask},
        /* 423 */ {"oneTabExport_resumeTask", oneTabExport_resumeTask},
        /* 424 */ {"oneTabExport_remove", oneTabExport_remove},
        /* 425 */ {"oneTabExport_findExportFileUrl", oneTabExport_findExportFileUrl},
        /* 426 */ {"oneTabExport_findTemplateByCode", oneTabExport_findTemplateByCode},
        /* 427 */ {"oneTabExport_saveTemplate", oneTabExport_saveTemplate},
        /* 428 */ {"oneTabExport_findTemplateList", oneTabExport_findTemplateList},
        // Shares the handler of "dataExport_findTemplate".
        /* 429 */ {"oneTabExport_findTemplate", dataExport_findTemplate},
        /* 430 */ {"oneTabExport_removeTemplate", oneTabExport_removeTemplate},
        /* 431 */ {"oneTabExport_beginExport", oneTabExport_beginExport},
        /* 432 */ {"oneTabExport_expModel", oneTabExport_expModel},
        /* 433 */ {"oneTabExport_impModel", oneTabExport_impModel},
        // mainPage
        /* 434 */ {"mainPage_download", mainPage_download},
        // query
        /* 435 */ {"query_findQuery", query_findQuery},
        // reportDealwith
        /* 436 */ {"reportDealwith_findStatus", reportDealwith_findStatus},
        /* 437 */ {"reportDealwith_findCheckStatus", reportDealwith_findCheckStatus},
        // oneTabExport
        /* 438 */ {"oneTabExport_delModelFile", oneTabExport_delModelFile},
        // reportState
        /* 439 */ {"reportState_findStateByGrade", reportState_findStateByGrade},
        /* 440 */ {"reportState_findCheckStates", reportState_findCheckStates},
        /* 441 */ {"reportState_findReportStates", reportState_findReportStates},
        /* 442 */ {"reportState_findAcceptState", reportState_findAcceptState},
        /* 443 */ {"reportState_findAffirmState", reportState_findAffirmState},
        /* 444 */ {"reportState_reportOneVRpt", reportState_reportOneVRpt},
        /* 445 */ {"reportState_unreportOneVRpt", reportState_unreportOneVRpt},
        /* 446 */ {"reportState_acceptOneVRpt", reportState_acceptOneVRpt},
        /* 447 */ {"reportState_unacceptOneVRpt", reportState_unacceptOneVRpt},
        /* 448 */ {"reportState_reportAllVRpt", reportState_reportAllVRpt},
        /* 449 */ {"reportState_unreportAllVRpt", reportState_unreportAllVRpt},
        /* 450 */ {"reportState_acceptAllVRpt", reportState_acceptAllVRpt},
        /* 451 */ {"reportState_unacceptAllVRpt", reportState_unacceptAllVRpt},
        /* 452 */ {"reportState_unreportRecurOneVRpt", reportState_unreportRecurOneVRpt},
        /* 453 */ {"reportState_unacceptRecurOneVRpt", reportState_unacceptRecurOneVRpt},
        /* 454 */ {"reportState_unreportRecurAllVRpt", reportState_unreportRecurAllVRpt},
        /* 455 */ {"reportState_unacceptRecurAllVRpt", reportState_unacceptRecurAllVRpt},
        // mgtlevel
        /* 456 */ {"mgtlevel_findMgtLevelByCurMgtLevel", mgtlevel_findMgtLevelByCurMgtLevel},
        // oneTabImport
        /* 457 */ {"oneTabImport_findFormsByRole", oneTabImport_findFormsByRole},
        // reportPeriod
        /* 458 */ {"reportPeriod_findCurPeriod", reportPeriod_findCurPeriod},
        /* 459 */ {"reportPeriod_findCurPeriodByFormCode", reportPeriod_findCurPeriodByFormCode},
        // reportStat
        /* 460 */ {"reportStat_findStatInfo", reportStat_findStatInfo},
        /* 461 */ {"reportStat_findLastResult", reportStat_findLastResult},
        /* 462 */ {"reportStat_findWatchIndicator", reportStat_findWatchIndicator},
        /* 463 */ {"reportStat_saveWatchIndicator", reportStat_saveWatchIndicator},
        // mgtlevel
        /* 464 */ {"mgtlevel_init", mgtlevel_init},
        /* 465 */ {"mgtlevel_createMgtLevel", mgtlevel_createMgtLevel},
        /* 466 */ {"mgtlevel_modifyMgtLevel", mgtlevel_modifyMgtLevel},
        /* 467 */ {"mgtlevel_removeMgtLevelAndChildren", mgtlevel_removeMgtLevelAndChildren},
        // Shares row 465's handler; the scan always stops at row 465.
        /* 468 */ {"mgtlevel_createMgtLevel", mgtlevel_createMgtLevel},
        /* 469 */ {"mgtlevel_importMgtLevel", mgtlevel_importMgtLevel},
        /* 470 */ {"mgtlevel_exportMgtLevel", mgtlevel_exportMgtLevel},
        // Shares the handler of "mainPage_trackSession".
        /* 471 */ {"mgtlevel_completeExport", mainPage_trackSession},
        // query
        /* 472 */ {"query_findLastTimeForOne", query_findLastTimeForOne},
        /* 473 */ {"query_executeForOne", query_executeForOne},
        /* 474 */ {"query_exeMultiReportQuery", query_exeMultiReportQuery},
        /* 475 */ {"query_findLastTimeForMany", query_findLastTimeForMany},
        /* 476 */ {"query_findLastTimeForMulti", query_findLastTimeForMulti},
        /* 477 */ {"query_findResult", query_findResult},
        /* 478 */ {"query_findQueryFormulaDesc", query_findQueryFormulaDesc},
        /* 479 */ {"query_deleteQuery", query_deleteQuery},
        /* 480 */ {"query_exportResult", query_exportResult},
        /* 481 */ {"query_executeForMany", query_executeForMany},
        /* 482 */ {"query_findErrors", query_findErrors},
        /* 483 */ {"query_saveDataQuery", query_saveDataQuery},
        /* 484 */ {"query_saveSqlQuery", query_saveSqlQuery},
        /* 485 */ {"query_saveMultiReportQuery", query_saveMultiReportQuery},
        /* 486 */ {"query_clearLastQuery", query_clearLastQuery},
        /* 487 */ {"query_findState", query_findState},
        // historyData
        /* 488 */ {"historyData_findOneDemRpt", historyData_findOneDemRpt},
        // Shares the handler of "historyData_findOneDemRpt".
        /* 489 */ {"historyData_findTwoDemRpt", historyData_findOneDemRpt},
        /* 490 */ {"historyData_findOneDemRptByCode", historyData_findOneDemRptByCode},
        // Shares the handler of "historyData_findOneDemRptByCode".
        /* 491 */ {"historyData_findTwoDemRptByCode", historyData_findOneDemRptByCode},
        /* 492 */ {"historyData_findOneDemDatas", historyData_findOneDemDatas},
        /* 493 */ {"historyData_findTwoDemDatas", historyData_findTwoDemDatas},
        // ruleTransfer
        /* 494 */ {"ruleTransfer_getModel", ruleTransfer_getModel},
        /* 495 */ {"ruleTransfer_saveModel", ruleTransfer_saveModel},
        /* 496 */ {"ruleTransfer_deleteModel", ruleTransfer_deleteModel},
        /* 497 */ {"ruleTransfer_getAllModel", ruleTransfer_getAllModel},
        /* 498 */ {"ruleTransfer_selectFile", ruleTransfer_selectFile},
        /* 499 */ {"ruleTransfer_nameSaveFile", ruleTransfer_nameSaveFile},
        /* 500 */ {"ruleTransfer_getRuleContent", ruleTransfer_getRuleContent},
        /* 501 */ {"ruleTransfer_getDataZipContent", ruleTransfer_getDataZipContent},
        /* 502 */ {"ruleTransfer_compareRule", ruleTransfer_compareRule},
        /* 503 */ {"ruleTransfer_getFormlook", ruleTransfer_getFormlook},
        /* 504 */ {"ruleTransfer_getFormStru", ruleTransfer_getFormStru},
        /* 505 */ {"ruleTransfer_getIsetInfo", ruleTransfer_getIsetInfo},
        /* 506 */ {"ruleTransfer_getRuleDiff", ruleTransfer_getRuleDiff},
        /* 507 */ {"ruleTransfer_exeTransfer", ruleTransfer_exeTransfer},
        // reportData
        /* 508 */ {"reportData_getReportZipList", reportData_getReportZipList},
        /* 509 */ {"reportData_getReportURL", reportData_getReportURL},
        /* 510 */ {"reportData_saveReportURL", reportData_saveReportURL},
        /* 511 */ {"reportData_getSrcRuleZipUrl", reportData_getSrcRuleZipUrl},
        /* 512 */ {"reportData_recordReportDataZip", reportData_recordReportDataZip},
        /* 513 */ {"reportData_getSRand", reportData_getSRand},
        /* 514 */ {"reportData_login", reportData_login},
        // Shares the handler of "reportData_getSRand".
        /* 515 */ {"reportData_verifyReportRight", reportData_getSRand},
        /* 516 */ {"reportData_uploadDataZip", reportData_uploadDataZip},
        // Shares the handler of "reportData_login".
        /* 517 */ {"reportData_getTargetRuleZipList", reportData_login},
        /* 518 */ {"reportData_downloadRuleZip", reportData_downloadRuleZip},
        /* 519 */ {"reportData_clearAllRecord", reportData_clearAllRecord},
        /* 520 */ {"reportData_deleteReportRecord", reportData_deleteReportRecord},
        // config
        /* 521 */ {"config_anayAllDataPart", config_anayAllDataPart},
        /* 522 */ {"config_anayAllDataPartModify", config_anayAllDataPartModify},
        // batchDealTask
        /* 523 */ {"batchDealTask_getAllTasks", batchDealTask_getAllTasks},
        /* 524 */ {"batchDealTask_getTaskInfo", batchDealTask_getTaskInfo},
    };
    // The compiler takes the array's length from its rows, so this check stops the build when a
    // row is added or lost without the number being changed as well. It counts rows, not names:
    // 465 and 468 count as two here but share one key in the index. A row put in the middle also
    // shifts the numbers in the comments after it, and the note on row 468 refers to one of them.
    static_assert(sizeof(table) / sizeof(table[0]) == 524, "the command table has 524 rows");
    // The array turns into a span of its address and its 524 rows. Each call gives the same
    // address and length, which is what FindBoundCommand relies on to recognise the program's own
    // table.
    return table;
}
