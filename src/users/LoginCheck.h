#pragma once
// The local login check and the password digest.
//
// A password is never stored: US_USER.LOGIN_PWD holds its digest, which travels between installations
// with the user rows, so the digest is byte-exact: MD5 over the password in the system code page with
// its terminating zero byte, as 32 lower-case hexadecimal digits.

#include <string>

// The password digest of a wide text. Characters the system code page cannot hold count as "?".
std::string ComputeMd5Hex(const std::string& password);

// Whether the management levels have been initialised: IN_INDICATOR holds a row of the set
// 'MGT_LEVEL'. False when that cannot be read.
[[nodiscard]] bool TryIsMgtLevelInitialized(bool& initialized);

// Checks "login_Name#" and "login_Pwd#" of the login page against US_USER. On success the session's
// login name and user id are set, its speciality and role emptied and its management level made the
// user's own, and the reply is {"state":"<user class>"}; on failure the session is left alone and the
// reply is "state" "0" with the reason in "value".
std::string VerifyUser(const std::string& parameter);
