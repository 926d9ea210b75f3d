#pragma once
// The login page's registries in the main database: the servers a user can pick (CL_SERVER_LOGIN) and
// the local login records of this machine (CL_USERS_LOGIN). The handlers forward without a
// transaction, so each statement takes effect on its own. Success answers {"state":"1","value":"成功"}.

#include <string>

// {"state":"1","field":["server_address","server_name","serverstate"],"value":[...]}.
std::string SvrRegGetSvrList(const std::string& parameter);
// Adds a server from a flat object of CL_SERVER_LOGIN columns holding "server_address" and
// "server_name"; an address or name that one row holds answers "服务器地址已经存在" or "服务器名已经存在".
std::string SvrRegInsertSvrItems(const std::string& parameter);
// Sets "server_address" and "server_name" of the server "old_server_address".
std::string SvrRegUpdateSvrItems(const std::string& parameter);
// Removes the servers of the rows (address, name) of a table object.
std::string SvrRegDeleteSvrItems(const std::string& parameter);

// {"state":"1","field":["server_address","login_name","user_name","user_type","user_desc","server_name"],...}.
std::string LocalUsrRegGetClientUserList(const std::string& parameter);
// Adds a local record for this machine ("本机") from a flat object of CL_USERS_LOGIN columns holding
// "login_name" and "user_name"; a taken one answers "用户名已经存在" or "用户姓名已经存在".
std::string LocalUsrRegInsertClientUser(const std::string& parameter);
// Rewrites the record "old_login"; an empty or missing "user_pwd" keeps the stored password.
std::string LocalUsrRegUpdateClientUser(const std::string& parameter);
// Removes the records of the rows (server address, login name) of a table object.
std::string LocalUsrRegDeleteClientUser(const std::string& parameter);
