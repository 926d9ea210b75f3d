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
// report-code links. period: empty to look in each sub type's current period;
// otherwise the period of the main reports, and a sub type without a partition
// in it is left out with everything below it. A link back to a type on the way
// down (a cycle) is not followed. Every row keeps a code list of its own (a sub
// type met twice gets a second work table). False with the message when the
// main form has no table type, a link cell is not "sid,xid,yid,TYPE" or a work
// table (Tmp_RelaDel_RptCode_<sub type code>[_n]) cannot be made.
bool CollectRelatedSubRpts(const std::string& mainFormCode, const std::string& rptCodes,
                           std::vector<RelatedSubRptRow>& rows, int onlyCodeLinks, std::string& message,
                           const std::string& period = std::string());
// The recursive worker, from a main table type code.
bool CollectRelatedSubRptsByTabType(const std::string& mainTabTypeCode, const std::string& rptCodes,
                                    std::vector<RelatedSubRptRow>& rows, std::string& message,
                                    int onlyCodeLinks, const std::string& period = std::string());

// Deletes the sub reports that hang under the given reports of the main form,
// in the main reports' period and the session's level, row by row in
// pre-order. Refuses, before deleting anything, when a sub form is being
// designed or a sub type's period is paused or closed. True also when nothing
// is related; false with the message otherwise (earlier rows' deletions are
// left to the caller's rollback).
bool DelRptByRelation(const std::string& mainFormCode, const std::string& rptCodes, std::string& message,
                      const std::string& period);
