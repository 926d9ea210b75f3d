#include "checks/CheckResultTables.h"

#include <cctype>

#include "db/SqlText.h"
#include "env/SysEnv.h"

namespace {

// A name of letters, digits and "_" stands bare, as the tables have always been written; any other is a
// quoted identifier, so that no code can change the statement.
std::string CheckTableName(const std::string& name) {
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return QuoteSqlName(name);
    return name;
}

}  // namespace

bool CreateCheckResultTables(const std::string& checkCode) {
    CGSysEnv& env = GetSysEnv();
    return env.createTable(
               "CREATE TABLE " + CheckTableName("CK_VID_" + checkCode) +
               " (ID INTEGER not null,USR_ID NUMERIC(20),CHECK_FLAG INTEGER not null,TASK_NUM "
               "INTEGER,SERVER_CODE "
               "VARCHAR(100),M_ERR_NUM INTEGER,C_ERR_NUM INTEGER,SAVE_REGION INTEGER,D_LAST_MODIFY "
               "FLOAT,P_CHK_LAST_MODIFY FLOAT,CHK_REFER_TIME FLOAT,CHK_FINISH_TIME FLOAT,MGT_LEVEL "
               "VARCHAR(30),RPT_CODE "
               "VARCHAR(20),PERIODS VARCHAR(8),primary key (ID),foreign key (USR_ID) references US_USER "
               "(USR_ID))") &&
           env.createTable(
               "CREATE TABLE " + CheckTableName("CK_VID_" + checkCode + "_CONTENT") +
               " (VID NUMERIC(20) not null,CHK_FLG INTEGER,ERR_NUM VARCHAR(20) not null,ROW_COL_CODE "
               "INTEGER not null,ROW_COL_ISET VARCHAR(20),ERR_TYPE INTEGER,ERR_DATA VARCHAR(100),ERR_INFO "
               "VARCHAR(100),ERR_TIPS_FORMULA VARCHAR(50),primary key (VID, ERR_NUM, ROW_COL_CODE))");
}

bool IsCheckCodeText(const std::string& checkCode) {
    if (checkCode.empty() || checkCode.size() > 60)
        return false;
    for (char c : checkCode)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return true;
}

std::string CheckListTableName(const std::string& checkCode) {
    return QuoteSqlName("CK_VID_" + checkCode);
}

std::string CheckContentTableName(const std::string& checkCode) {
    return QuoteSqlName("CK_VID_" + checkCode + "_CONTENT");
}

bool MarkCheckResultsStale(const std::string& checkCode) {
    CGSysEnv& env = GetSysEnv();
    bool listed = false;
    if (!env.tryHasRow("select 1 from sqlite_master where type='table' and lower(name)=lower(?)",
                       {"CK_VID_" + checkCode}, listed))
        return false;
    return !listed ||
           env.updateDB("update " + CheckListTableName(checkCode) + " set P_CHK_LAST_MODIFY=NULL") == 0;
}
