/*
 * Connects the summary catalogue's commands to the functions of summary/. The commands that look
 * something up forward directly, while those that change the catalogue run inside RunTransaction,
 * or RunTransactionWithCleanup for creating a table and for publishing. Live and archived
 * summaries share much of the code beneath: an ESummaryTree value picks the tree for class edits
 * and pastes, and a bool picks the side for the result reads, true being the archive. Publishing
 * is the one handler with steps of its own, combining two writes and a message in one transaction.
 */
#include "handlers/SummaryCatalogueHandlers.h"

#include "db/Savepoint.h"
#include "env/SysEnv.h"
#include "handlers/HandlerFamily.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "summary/SummaryArchive.h"
#include "summary/SummaryBrowsing.h"
#include "summary/SummaryClasses.h"
#include "summary/SummaryPaste.h"
#include "summary/SummaryStatusReads.h"
#include "summary/SummaryTables.h"

std::string collectRptBrowse_findCollectRptInfo(std::string parameter) {
    return CollectRptBrowseFindCollectRptInfo(parameter);
}

std::string collectRptBrowse_createClass(std::string parameter) {
    return RunTransaction([&] { return CollectRptBrowseCreateClass(parameter); });
}

// The archive's class edit calls the same function, and the ESummaryTree argument is all that
// tells the two apart. A wrong value here would aim the edit at the other tree.
std::string collectRptBrowse_modifyClass(std::string parameter) {
    return RunTransaction([&] { return CollectRptModifyClass(parameter, ESummaryTree::Live); });
}

std::string collectRptBrowse_removeClass(std::string parameter) {
    return RunTransaction([&] { return CollectRptRemoveClass(parameter, ESummaryTree::Live); });
}

// The compile of a table made from a template registers temporary files.
std::string collectRptBrowse_createCollectRpt(std::string parameter) {
    return RunTransactionWithCleanup([&] { return CollectRptBrowseCreateCollectRpt(parameter); });
}

std::string collectRptBrowse_modifyCollectRpt(std::string parameter) {
    return RunTransaction([&] { return CollectRptBrowseModifyCollectRpt(parameter); });
}

std::string collectRptBrowse_removeCollectRpt(std::string parameter) {
    return RunTransaction([&] { return CollectRptBrowseRemoveCollectRpt(parameter); });
}

std::string collectRptBrowse_findCollectRptForm(std::string parameter) {
    return CollectRptBrowseFindCollectRptForm(parameter);
}

std::string collectRptBrowse_findCollectDataSource(std::string parameter) {
    return CollectRptBrowseFindCollectDataSource(parameter);
}

std::string collectRptBrowse_findCollectStatus(std::string parameter) {
    return CollectRptBrowseFindCollectStatus(parameter);
}

std::string collectRptBrowse_findErrMsg(std::string parameter) {
    return CollectRptBrowseFindErrMsg(parameter);
}

std::string collectRptBrowse_findCompileState(std::string parameter) {
    return CollectRptBrowseFindCompileState(parameter);
}

std::string collectRptBrowse_findTaskCount(std::string parameter) {
    return CollectRptBrowseFindTaskCount(parameter);
}

std::string collectRptBrowse_findSummaryTableExeName(std::string parameter) {
    return CollectRptBrowseFindSummaryTableExeName(parameter);
}

// This read and the others with a trailing false ask for the live result; the collectRptManage_
// handlers of the same names pass true. A change in one of the shared functions therefore shows on
// both sides.
std::string collectRptBrowse_findCollectUnitInfo(std::string parameter) {
    return CollectRptFindCollectUnitInfo(parameter, false);
}

std::string collectRptBrowse_findYidInfo(std::string parameter) {
    return CollectRptFindYidInfo(parameter, false);
}

std::string collectRptBrowse_findXidInfo(std::string parameter) {
    return CollectRptFindXidInfo(parameter, false);
}

std::string collectRptBrowse_findResult(std::string parameter) {
    return CollectRptFindResult(parameter, false);
}

std::string collectRptBrowse_findMaxPageCount(std::string parameter) {
    return CollectRptFindMaxPageCount(parameter, false);
}

std::string collectRptBrowse_findUnitInfoByPageNum(std::string parameter) {
    return CollectRptFindUnitInfoByPageNum(parameter, false);
}

std::string collectRptBrowse_findLeftTopInfo(std::string parameter) {
    return CollectRptFindLeftTopInfo(parameter, false);
}

// Publishes, files the new entries by the classes of earlier ones (kept only when the filing succeeds
// or finds nothing to file) and tells which codes stay unclassified, in one transaction. A filing the
// database failed fails the publication: it must not pass for one that found nothing to file.
std::string collectRptBrowse_publishCollect(std::string parameter) {
    return RunTransactionWithCleanup([&] {
        std::string reply = CollectRptBrowsePublishCollect(parameter);
        // A publication that did not succeed answers in its own words, before the savepoint is
        // opened and before any filing is tried.
        if (ReadJsonPathText(reply, "state#") != "1")
            return reply;
        // Taken before the savepoint, so that the check after the roll-back can tell a database
        // fault during the filing from a plain refusal by the filing.
        const CFaultMark fault(GetSysEnv());
        // The savepoint lets the filing be undone alone: rolling back the whole transaction would
        // take the publication with it.
        CSavepoint filing(GetSysEnv(), "publish_auto_add");
        // The filing gets an empty JSON object and not this command's parameter, so it is not told
        // which tables were just published.
        const std::string filed = AutoAddCollectRpt("{}");
        // Nothing to file is recognised by the exact wording of the reply. If that wording changed
        // in AutoAddCollectRpt alone, the case would go through the roll-back below, and the
        // publication would still stand as long as no fault was seen.
        const bool filedOrNothing = ReadJsonPathText(filed, "state#") == "1" ||
                                    ReadJsonPathText(filed, "value#") == "没有可以自动分类的汇总表";
        // Release is tried only for a filing that succeeded or had nothing to do. A release that
        // fails is handled like a failed filing, since the new entries cannot then be counted as
        // kept.
        if (!filedOrNothing || !filing.Release()) {
            filing.Rollback();
            // With a fault the whole publication is answered as failed. If the filing itself had
            // reported success and only the release failed, its reply would read as a success, so
            // a general failure is built instead; otherwise the filing's own reply says what went
            // wrong. Without a fault the filing is simply dropped and the publication goes on.
            if (fault.faulted())
                return filedOrNothing ? BuildFailureReply(kReplyFailed) : filed;
        }
        // Reached with the filing kept or undone; this message replaces the publication's own
        // reply.
        return BuildPublishResultMessage(parameter);
    });
}

std::string collectRptManage_findCollectInfo(std::string parameter) {
    return CollectRptManageFindCollectInfo(parameter);
}

// Adding a class has a function for each tree, unlike modifying and removing one, which are shared
// and told the tree by an argument.
std::string collectRptManage_addCollectRptClass(std::string parameter) {
    return RunTransaction([&] { return CollectRptManageAddCollectRptClass(parameter); });
}

std::string collectRptManage_findPublishCollectRpt(std::string parameter) {
    return CollectRptManageFindPublishCollectRpt(parameter);
}

std::string collectRptManage_addCollectRpt(std::string parameter) {
    return RunTransaction([&] { return CollectRptManageAddCollectRpt(parameter); });
}

// The same filing that publishing runs, but with the caller's parameter and with its reply
// returned as it is. Here the answer that nothing could be filed reaches the caller, where
// publishing accepts it silently.
std::string collectRptManage_autoAddCollectRpt(std::string parameter) {
    return RunTransaction([&] { return AutoAddCollectRpt(parameter); });
}

std::string collectRptManage_modifyCollectClass(std::string parameter) {
    return RunTransaction([&] { return CollectRptModifyClass(parameter, ESummaryTree::Archive); });
}

// Named differently from collectRptBrowse_removeClass but running the same function, on the
// archive tree.
std::string collectRptManage_deleteClass(std::string parameter) {
    return RunTransaction([&] { return CollectRptRemoveClass(parameter, ESummaryTree::Archive); });
}

// The archive reads the same way, by the entry's id.

std::string collectRptManage_findCollectUnitInfo(std::string parameter) {
    return CollectRptFindCollectUnitInfo(parameter, true);
}

std::string collectRptManage_findYidInfo(std::string parameter) {
    return CollectRptFindYidInfo(parameter, true);
}

std::string collectRptManage_findXidInfo(std::string parameter) {
    return CollectRptFindXidInfo(parameter, true);
}

std::string collectRptManage_findResult(std::string parameter) {
    return CollectRptFindResult(parameter, true);
}

std::string collectRptManage_findMaxPageCount(std::string parameter) {
    return CollectRptFindMaxPageCount(parameter, true);
}

std::string collectRptManage_findUnitInfoByPageNum(std::string parameter) {
    return CollectRptFindUnitInfoByPageNum(parameter, true);
}

std::string collectRptManage_findLeftTopInfo(std::string parameter) {
    return CollectRptFindLeftTopInfo(parameter, true);
}

// Both paste commands run CutPasteCollectRpt and differ only in the tree they name. The
// transaction keeps a move whole: a failure midway must not leave part of it done.
std::string collectRptBrowse_cutPasteCollectReport(std::string parameter) {
    return RunTransaction([&] { return CutPasteCollectRpt(parameter, ESummaryTree::Live); });
}

std::string collectRptManage_pasteCollectRpt(std::string parameter) {
    return RunTransaction([&] { return CutPasteCollectRpt(parameter, ESummaryTree::Archive); });
}

std::string collectRptManage_modifyCollectRpt(std::string parameter) {
    return RunTransaction([&] { return CollectRptManageModifyCollectRpt(parameter); });
}

std::string collectRptManage_deleteCollectRpt(std::string parameter) {
    return RunTransaction([&] { return CollectRptManageDeleteCollectRpt(parameter); });
}

std::string collectRptManage_clearPublishCollectRpt(std::string parameter) {
    return RunTransaction([&] { return CollectRptManageClearPublishCollectRpt(parameter); });
}

std::string collectRptManage_shareCollectRpt(std::string parameter) {
    return RunTransaction([&] { return CollectRptManageShareCollectRpt(parameter); });
}

// Takes no live or archive flag, unlike collectRptBrowse_findYidInfo, and has no counterpart among
// the collectRptManage_ handlers.
std::string collectRptBrowse_findAllYidInfo(std::string parameter) {
    return CollectRptBrowseFindAllYidInfo(parameter);
}
