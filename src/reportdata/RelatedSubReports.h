#pragma once
// Sub reports along main/sub links (RE_PRI_UNI_DEF): for given reports of a
// main form, the reports of every linked sub type (and further down) that
// belong to them, found in each sub type's current period within the current
// user's management level. Only links in force are followed, only sub forms the
// current role may use are collected, and nothing with the preference
// isMainSubTable off.

#include <string>
#include <vector>

#include "util/Text.h"

// One collected sub form, in pre-order (a row before the rows of its own sub
// types).
struct RelatedSubRptRow {
    std::string tabTypeId;    // the sub type
    std::string relationInd;  // the link cell, "0,0,1,CCHAR" when the link left it empty
    std::string curPeriod;    // the sub type's current period (may be empty)
    std::string rptCodes;     // the sub report codes: the main codes for a report-code link,
                              // else "select rpt_code from <work table>"
    std::string formCode;     // the sub form
};

// rptCodes: one code (quotes around it are dropped), a comma list of quoted
// codes, or a SELECT. onlyCodeLinks: go below a sub type only through
// report-code links. False with the message when the main form has no table
// type, a link cell is not "sid,xid,yid,TYPE" or a work table
// (Tmp_RelaDel_RptCode_<sub type code>) cannot be made.
bool CollectRelatedSubRpts(const std::string& mainFormCode, const std::string& rptCodes,
                           std::vector<RelatedSubRptRow>& rows, int onlyCodeLinks, std::string& message);
// The recursive worker, from a main table type code.
bool CollectRelatedSubRptsByTabType(const std::string& mainTabTypeCode, const std::string& rptCodes,
                                    std::vector<RelatedSubRptRow>& rows, std::string& message,
                                    int onlyCodeLinks);

// Appends the codes of every sub type under the main type (pre-order; a type
// reached twice is listed twice), following only links whose cell equals
// relationInd when it is given. Always true.
bool CollectSubFormCodes(const std::string& mainTabTypeCode, StringList& codes,
                         const std::string& relationInd);
// The same from a table type id; false when the id names no type.
bool CollectSubFormCodesOfTabType(const std::string& tabTypeId, const std::string& relationInd,
                                  StringList& codes);
