#pragma once
// Form lists for the summary designer, the single-table importer, the rights page and the form
// designer. Nothing is written.

#include <string>

// The columns named by "field" (out of form_id, form_code, tab_type_code, form_name, rpt_period,
// form_num, tab_type_id, spe_code) of the forms listed by "form_code", one row per form and speciality
// link, in the order of the codes: {"state":"1","value":[...]}; {"state":"0"} for a column outside
// that set.
std::string CollectRptDesignFindReportForm(const std::string& parameter);
// The same for the published forms that the roles of "role_id" (comma-separated ids) may use or the
// current user created, the latest start year first.
std::string CollectRptDesignFindFormsOfRoles(const std::string& parameter);
// The same for the roles of the current user ({"state":"1","value":[[]]} without a role); for a user
// other than the keeper of the roles' rights the forms its session's role holds (without the related
// forms of their rows) and those it created.
std::string CollectRptDesignFindDatasources(const std::string& parameter);
// {"state":"1","value":<STRU_DESC of "form_code">}, {} when it has none.
std::string OneTabImportFindFormStruDesc(const std::string& parameter);
// One row per table type of the current role's forms in the current speciality, with the state of
// the type's current period.
std::string OneTabImportFindFormsByRole(const std::string& parameter);
// The current role's forms.
std::string RoleRightFindFormInfos(const std::string& parameter);
// The forms of "tab_type_code".
std::string ReportDesignFindKindFormByTabTypeCode(const std::string& parameter);
// The forms of the speciality's rules the current user may design.
std::string ReportDesignFindRDTabType(const std::string& parameter);
