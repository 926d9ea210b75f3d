#pragma once
// Right classes (US_RIGHT_CLS, read only) and the rights of a role (RL_ROLE_RIGHT_CLS): at most one
// row per role and class, its RIGHT_CONTENT a JSON text whose format the class fixes. Every class but
// the menu (class 1) holds a table object {"field":[names],"value":[[texts],...]}, one row per granted
// item, read by position:
//   2 forms:            [0] FORM_ID, [1] add_right, [2] modify_right, [3] delete_right,
//                       [4] affirm_right, [5] acceptance_right, [6] rel_form (array of related form ids)
//   3 indicator rights: [0] code, [1] "1" indicator system (ISYS_CODE) or "2" indicator set (ISET_CODE)
//   4 design rights:    [0] id, [1] "1" report rule (RULE_ID) or "2" form (FORM_ID)
//   5 unused; stored and copied unread
//   6 checks:           columns "check_code" (also position 0) and "exec_right" ("1" may run)
//   7 summary tables:   [0] summary table id
//   8 formulas:         [0] calculation formula id
//   9 role rights:      stored and copied unread

#include <string>

// The right classes.
enum RightClass {
    kRightMenu = 1,
    kRightForms = 2,
    kRightIndicators = 3,
    kRightDesign = 4,
    kRightChecks = 6,
    kRightSummaryTables = 7,
    kRightFormulas = 8,
    kRightRoles = 9,
};

// Stores "RIGHT" (a string as it is, an array or object as its styled JSON text) as the content of
// class `rightClass` of the role "ROLE_ID", inserting or updating the one row.
// {"state":"1","value":"成功"}, else {"state":"0","value":"失败"}.
std::string SaveRoleRightContent(const std::string& parameter, int rightClass);
std::string RoleRightSaveFormRight(const std::string& parameter);
std::string RoleRightSaveIndicatorRight(const std::string& parameter);
std::string RoleRightSaveReportRuleRight(const std::string& parameter);
std::string RoleRightSaveCheck(const std::string& parameter);
std::string RoleRightSaveCollect(const std::string& parameter);
std::string RoleRightSaveCompute(const std::string& parameter);
std::string RoleRightSaveRoleRight(const std::string& parameter);

// Sets which classes the role "ROLE_ID" holds from a table object: every row holds the values of the
// columns of "field" (RL_ROLE_RIGHT_CLS columns) followed by its class id. Classes not listed are
// removed, listed ones updated, missing ones added with an empty content. {"state":"1","value":"成功"}.
std::string RoleRightSaveRoleRightCls(const std::string& parameter);

// The columns "FIELD" of the right classes that apply to "role_type"; "if_designer" is answered as
// the class id. {"state":"1","value":[[...],...]}; the empty text when the statement fails.
std::string RoleRightFindAllRightClass(const std::string& parameter);

// The classes the role "ROLE_ID" holds: {"state":"1","field":["right_cls_id","if_designer"],"value":...}.
std::string RoleRightFindRightClassByRole(const std::string& parameter);

// The content of class "RIGHT_CLS_ID" of the role "ROLE_ID" as the reply's value:
// {"state":"1","value":<content>}, an empty string when the role lacks the class.
std::string RoleRightFindRoleRight(const std::string& parameter);
