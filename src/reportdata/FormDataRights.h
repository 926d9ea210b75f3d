#pragma once
// Whether the session may write the reports of a table type: its role holds one of the type's forms
// (form rights), as the report lists show them. The system user and the command line (no user) write
// any; a speciality's administrator those of its speciality's forms.

#include <map>
#include <string>

#include "util/Text.h"

// The forms whose reports the session reaches: `all` for the system user and the command line, else
// `list`, an SQL list or statement of FORM_IDs (the speciality's forms for its administrator, the
// role's for anyone else). False when the rights cannot be read.
[[nodiscard]] bool TryReadSessionForms(bool& all, std::string& list);

// "" when it may; else the reply to send: a refusal in words, or a failure when the rights cannot be
// read.
std::string RefuseTabTypeWithoutFormRight(const std::string& tabTypeId);
// The same for one form: its role holds it (form rights, not the related forms of a row). A form that
// is not there is left to the command.
std::string RefuseFormWithoutRight(const std::string& formId);
// The same for the form of a code.
std::string RefuseFormCodeWithoutRight(const std::string& formCode);

// "" when each stored report of the table type and period with one of the codes (or VIDs) stands at the
// user's own management level or below it, whoever the user is (a report that is not there is left
// to the command); else a refusal naming the report, or a failure when the index cannot be read.
std::string RefuseReportsOutsideUser(const std::string& tabTypeId, const std::string& period,
                                     const StringList& rptCodes);
std::string RefuseVidsOutsideUser(const std::string& tabTypeId, const std::string& period,
                                  const StringList& vids);

// The session's own reports as a condition on the rows of a report index (its TAB_TYPE_ID and
// MGT_LEVEL columns): those at the user's own management level or below it, of the table types of the
// forms its role holds. Whatever a page names, a selection under it reaches no other report. The empty
// text for the keeper of the roles' rights and the command line (every report of the speciality); a
// condition that fails when it runs when the rights cannot be read, so that a reader fails rather than
// reads no report.
std::string BuildOwnReportsCondition();

// "" when every cell row (SID, XID, YID, ...) of the data types lies on a form of the table type
// that the role holds (the header cells of sub-table 0 go with every form); else a refusal naming
// the first cell that does not. The keeper of the roles' rights and the command line write any cell.
std::string RefuseCellsOutsideHeldForms(const std::string& tabTypeId, const std::map<std::string, RowList>& cells);
