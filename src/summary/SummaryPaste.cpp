/*
 * Moves or copies a table entry between classes, on the live tree or in the archive, which differ
 * in their table names. The request is read and checked, entries to be replaced are deleted, a
 * place in the target class is reserved, and the remaining changes run as one ordered batch. The
 * deletions and the reservation come before that batch, so undoing them after a later failure
 * rests on the caller's transaction.
 */
#include "summary/SummaryPaste.h"

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "summary/SummaryArchiveTables.h"
#include "summary/SummaryTables.h"
#include "util/Text.h"

std::string CutPasteCollectRpt(const std::string& parameter, ESummaryTree tree) {
    const bool archived = tree == ESummaryTree::Archive;
    std::string sourceClass, tableId, targetClass, prevTableId, pasteWay, changeType, kind, period;
    // The ids are set into the SQL unquoted, so ReadJsonId has to accept them before any statement
    // is built.
    if (!ReadJsonId(parameter, "source_class_id#", sourceClass) ||
        !ReadJsonId(parameter, "source_table_id#", tableId) ||
        !ReadJsonId(parameter, archived ? "class_id#" : "target_class_id#", targetClass) ||
        !ReadJsonId(parameter, "prev_table_id#", prevTableId))
        return BuildBadParameterReply();
    ReadKey(parameter, "paste_way#", pasteWay);
    ReadKey(parameter, "is_change_type#", changeType);
    ReadKey(parameter, "table_type#", kind);
    ReadKey(parameter, "archive_period#", period);
    // Only "1" switches these on; with any other value the paste is a move that keeps kind and
    // period.
    const bool copy = pasteWay == "1";
    const bool retype = changeType == "1";
    CGSysEnv& env = GetSysEnv();
    const std::string userId = env.GetCurrentUserID();
    const std::string linkTable = archived ? "RL_SARC_TABLE_CLASS" : "RL_SUMMARY_TABLE_CLASS";
    const std::string classTable = archived ? "SARC_CLASS" : "SUMMARY_TABLE_CLASS";
    // The live tree only moves; an archive entry is pasted only by its owner.
    if (!archived && (copy || retype))
        return BuildBadParameterReply();
    bool tableKnown = false, classKnown = false;
    if (!env.tryHasRow(archived ? "select 1 from SARC_TABLE where TABLE_ID=" + tableId +
                                      " and USR_ID=" + QuoteSqlText(userId)
                                : "select 1 from SUMMARY_TABLE where TABLE_ID=" + tableId,
                       tableKnown) ||
        !env.tryHasRow("select 1 from " + classTable + " where CLASS_ID=" + targetClass, classKnown))
        return BuildFailureReply("粘贴失败");
    if (!tableKnown || !classKnown)
        return BuildBadParameterReply();

    if (retype) {
        // The user's other entries of the code with that kind and period give way.
        RowList replacedRows;
        // tableId itself is left out, because it is the entry still to be moved or copied.
        if (!env.tryGetRows("select TABLE_ID from SARC_TABLE where TABLE_CODE=(select TABLE_CODE from "
                            "SARC_TABLE where TABLE_ID=" +
                                tableId + ") and TABLE_TYPE=" + QuoteSqlText(kind) +
                                " and ARCHIVE_PERIOD=" + QuoteSqlText(period) +
                                " and USR_ID=" + QuoteSqlText(userId) + " and TABLE_ID<>" + tableId,
                            replacedRows))
            return BuildFailureReply("覆盖当前归档类别,归档期下的汇总表失败");
        for (const std::string& replaced : FirstTexts(replacedRows)) {
            const std::string condition = "TABLE_ID=" + replaced;
            if (DeleteArchivedResultRows(condition) != 0 || DeleteArchivedTableRows(condition) != 0 ||
                DeleteArchivedTableLinks(condition) != 0)
                return BuildFailureReply("覆盖当前归档类别,归档期下的汇总表失败");
        }
    }
    StringList statements;
    StringList values;
    std::string placed = tableId;
    if (copy) {
        std::string newId;
        bool found = false;
        // max gives one row even for an empty table, and ifnull then makes the id 1, so found
        // needs no test.
        if (!env.tryGetFirstCell("select ifnull(max(TABLE_ID),0)+1 from SARC_TABLE", newId, found))
            return BuildFailureReply("粘贴失败");
        AppendArchiveCopyStatements(newId, tableId, userId, statements);
        // The copy takes kind and period from the request even when is_change_type is not "1"; the
        // other columns come from the source entry.
        statements.push_back(
            "insert into SARC_TABLE(TABLE_ID,TABLE_CODE,TABLE_NAME,STYLE,USR_ID,ARCHIVE_PERIOD,"
            "TABLE_TYPE,PUBLISH_USR,PUBLISH_TIME,SPE_CODE) select " +
            newId + ",TABLE_CODE,TABLE_NAME,STYLE,USR_ID," + QuoteSqlText(period) + "," + QuoteSqlText(kind) +
            ",PUBLISH_USR,PUBLISH_TIME,SPE_CODE from SARC_TABLE where TABLE_ID=" + tableId);
        placed = newId;
    } else {
        if (retype)
            statements.push_back("update SARC_TABLE set TABLE_TYPE=" + QuoteSqlText(kind) +
                                 ",ARCHIVE_PERIOD=" + QuoteSqlText(period) + " where TABLE_ID=" + tableId);
        // Links to other classes stay. This has to come before the insert below: on a paste within
        // one class it would otherwise take the new link away as well.
        statements.push_back("delete from " + linkTable + " where TABLE_ID=" + tableId +
                             " and CLASS_ID=" + sourceClass);
    }
    // The place is taken while the old link still stands.
    int position = 0;
    std::string reply = ReserveLinkOrder(linkTable, targetClass, prevTableId, position);
    // A refusal goes back unchanged, with its own message, and the batch is not run.
    if (ReadJsonPathText(reply, "state#") != "1")
        return reply;
    statements.push_back("insert into " + linkTable + " (CLASS_ID,TABLE_ID,ORDER_NUM) values (" +
                         targetClass + "," + placed + "," + std::to_string(position) + ")");
    // Only moves reach this on the live tree, so tableId is also the table just placed.
    if (!archived)
        statements.push_back(
            "update SUMMARY_TABLE set START_TIME=(select START_TIME from SUMMARY_TABLE_CLASS where "
            "CLASS_ID=" +
            targetClass + "),END_TIME=(select END_TIME from SUMMARY_TABLE_CLASS where CLASS_ID=" +
            targetClass + ") where TABLE_ID=" + tableId);
    if (env.compileDB(statements) != 0)
        return BuildFailureReply("粘贴失败");
    return BuildSuccessReply("粘贴成功");
}
