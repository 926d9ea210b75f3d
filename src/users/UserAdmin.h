#pragma once
// Administration of the local users (US_USER): the name check, creation with the default password
// (the login name itself), changes, password change and reset, removal, one user's detail and the
// list of the users at and below the session's management level.
//
// Values from the page reach SQL bound or quoted, and the column names a page sends reach it as
// quoted identifiers, so a member that is not a column of US_USER fails the statement.

#include <string>

// "user_checkLoginName": {"state":"1","value":"该登录名可用!"} when no other user than "USR_ID" has
// "LOGIN_NAME"; else {"state":"0","value":"该用户名已经存在! 请重输入!"}.
std::string UserCheckLoginName(const std::string& parameter);

// "user_create": one flat object of US_USER columns; the user gets the next free id and the default
// password. {"state":"1","value":"增加用户成功!"}; {"state":"0","value":"该用户已经存在,请重新输入"}
// for a taken login name; {"state":"0","value":"增加用户失败!"} otherwise.
std::string UserCreate(const std::string& parameter);

// "user_modify": the columns of the user "USR_ID" ("spe_code" ignored).
// {"state":"1","value":"修改用户成功!"}, or {"state":"0","value":"修改用户失败!"} when a statement
// fails, no column is given, or the new login name is another user's.
std::string UserModify(const std::string& parameter);

// "user_modifyLoginPwd": "login_pwd" replaces "old_pwd" for the user "usr_id".
std::string UserModifyLoginPwd(const std::string& parameter);

// "user_resetLoginPwd": the users whose ids lead the rows of "value" get the default password.
std::string UserResetLoginPwd(const std::string& parameter);

// "user_remove": the users given as rows of one id, with their role rows.
std::string UserRemove(const std::string& parameter);

// "user_detail": the user "USR_ID" with its class and level names as one object; never the password
// digest, which no page needs.
std::string UserDetail(const std::string& parameter);

// "user_list": the list query over the users (SYSTEM left out), one row per user and role, at and
// below the session's management level; the empty text when the query fails.
std::string UserList(const std::string& parameter);
