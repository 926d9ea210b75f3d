#pragma once
// Users moved between installations as text files: nine comma-separated fields per line, no header
// (USR_CLS_CODE, LOGIN_NAME, USR_NAME, UNIT_CODE, UNIT_NAME, MOB_TEL, FIX_TEL, USR_EMAIL, MGT_LEVEL),
// so that an exported file imports elsewhere. The user commands refuse a comma; a field stored with one
// before (or beginning with a double quote) is written in double quotes, its own doubled, as a
// spreadsheet writes it, every other field bare as peers read it.

#include <string>

// "user_importUsers": loads the file "filepath" (UTF-8 with or without a byte-order mark, or the system
// code page; LF or CR LF; blanks around a field ignored; a field in double quotes as it stands), checks
// every row as the user page checks it, and adds the valid rows to US_USER with the default password, in file order with the next free
// ids. All valid: {"state":"1","value":{"success":"1","info":"导入用户成功"}}. Refused rows: the same
// with "success" "0" and "info" the path of the error file, which names each refused row ("第[n]行")
// with its reasons, by the line's number in the file. A file of the wrong shape or any failing step answers "state" "0" and the handler
// rolls back, so nothing is half-imported.
std::string UserImportUsers(const std::string& parameter);

// "user_exportUsers": writes the users (SYSTEM left out) at and below the session's management level
// that meet the conditions (rows [field, operator, value]) to Export/USER_<login>_<time>.txt, each
// user once, in the system code page; answers {"state":"1","value":"<path>"}, or
// {"state":"0","value":"失败"} when the file cannot be written.
std::string UserExportUsers(const std::string& parameter);
