/*
 * Declares one function for each catalogue command, with the request and the reply both passed as
 * text. Where the two prefixes offer the same result read or class edit, collectRptBrowse_ works
 * on the live side and collectRptManage_ on the archive. The transaction a command needs is opened
 * inside its handler, so callers do not open one themselves.
 */
#pragma once
// Handlers of the summary catalogue: the class tree, the table definitions and the reads of the
// execution index, the browsing of results.

#include <string>

std::string collectRptBrowse_findCollectRptInfo(std::string parameter);
std::string collectRptBrowse_createClass(std::string parameter);
std::string collectRptBrowse_modifyClass(std::string parameter);
// Its archive counterpart is collectRptManage_deleteClass; the two share one implementation
// despite the different verbs.
std::string collectRptBrowse_removeClass(std::string parameter);
std::string collectRptBrowse_createCollectRpt(std::string parameter);
std::string collectRptBrowse_modifyCollectRpt(std::string parameter);
std::string collectRptBrowse_removeCollectRpt(std::string parameter);
std::string collectRptBrowse_findCollectRptForm(std::string parameter);
std::string collectRptBrowse_findCollectDataSource(std::string parameter);
std::string collectRptBrowse_findCollectStatus(std::string parameter);
std::string collectRptBrowse_findErrMsg(std::string parameter);
std::string collectRptBrowse_findCompileState(std::string parameter);
std::string collectRptBrowse_findTaskCount(std::string parameter);
std::string collectRptBrowse_findSummaryTableExeName(std::string parameter);
// The archive's version of this read takes the id of the archive entry in its parameter, so a
// parameter made for one side does not suit the other.
std::string collectRptBrowse_findCollectUnitInfo(std::string parameter);
std::string collectRptBrowse_findYidInfo(std::string parameter);
std::string collectRptBrowse_findXidInfo(std::string parameter);
std::string collectRptBrowse_findResult(std::string parameter);
std::string collectRptBrowse_findMaxPageCount(std::string parameter);
std::string collectRptBrowse_findUnitInfoByPageNum(std::string parameter);
std::string collectRptBrowse_findLeftTopInfo(std::string parameter);
// A success reply does not promise that the new entries were filed under classes: a filing refused
// without a database fault is undone alone, and the publication stays.
std::string collectRptBrowse_publishCollect(std::string parameter);
std::string collectRptManage_findCollectInfo(std::string parameter);
std::string collectRptManage_addCollectRptClass(std::string parameter);
std::string collectRptManage_findPublishCollectRpt(std::string parameter);
std::string collectRptManage_addCollectRpt(std::string parameter);
// Files entries on request; publishing runs the same implementation as its second step, so a
// change there affects both commands.
std::string collectRptManage_autoAddCollectRpt(std::string parameter);
std::string collectRptManage_modifyCollectClass(std::string parameter);
std::string collectRptManage_deleteClass(std::string parameter);
std::string collectRptManage_findCollectUnitInfo(std::string parameter);
std::string collectRptManage_findYidInfo(std::string parameter);
std::string collectRptManage_findXidInfo(std::string parameter);
std::string collectRptManage_findResult(std::string parameter);
std::string collectRptManage_findMaxPageCount(std::string parameter);
std::string collectRptManage_findUnitInfoByPageNum(std::string parameter);
std::string collectRptManage_findLeftTopInfo(std::string parameter);
// Shares its implementation with collectRptManage_pasteCollectRpt, which pastes within the archive
// tree.
std::string collectRptBrowse_cutPasteCollectReport(std::string parameter);
std::string collectRptManage_pasteCollectRpt(std::string parameter);
std::string collectRptManage_modifyCollectRpt(std::string parameter);
std::string collectRptManage_deleteCollectRpt(std::string parameter);
std::string collectRptManage_clearPublishCollectRpt(std::string parameter);
std::string collectRptManage_shareCollectRpt(std::string parameter);
std::string collectRptBrowse_findAllYidInfo(std::string parameter);
