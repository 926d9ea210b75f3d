#pragma once
// A fresh program folder whose session works in the shipped speciality "TJ" (roles 1, 2 and 3 with
// their menus) as the system user, and readers that show tables as short texts.

#include <string>

#include "db/DatabaseHolder.h"
#include "support/EnvFixture.h"
#include "support/TestReads.h"

class UsersFixture : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        Env().SetCurrentUserID("0");
        Env().SetSpecCode("TJ");
        Env().SetUserRoleId("1");
    }

    // The rows of a query, fields joined by "|", rows by "; ".
    static std::string Rows(const std::string& sql) {
        std::string text;
        for (const StringList& row : ReadMainRows(sql)) {
            std::string line;
            for (size_t i = 0; i < row.size(); ++i)
                line += (i ? "|" : "") + row[i];
            text += (text.empty() ? "" : "; ") + line;
        }
        return text;
    }

    // The role tree in pre-order as "ROLE_ID:LAYER" joined by blanks.
    static std::string Tree() {
        std::string text;
        for (const StringList& row : ReadMainRows("select ROLE_ID, LAYER from US_ROLE order by ORDER_NUM"))
            text += (text.empty() ? "" : " ") + row[0] + ":" + row[1];
        return text;
    }

    // Every row of the tables these commands write, to compare before and after a refusal.
    static std::string Snapshot() {
        return Rows("select * from US_ROLE order by ROLE_ID") + " / " +
               Rows("select * from RL_ROLE_RIGHT_CLS order by ROLE_ID, RIGHT_CLS_ID") + " / " +
               Rows("select * from RL_USR_ROLE order by ROLE_ID, USR_ID") + " / " +
               Rows("select * from US_SPECIALITY order by SPE_CODE") + " / " +
               Rows("select * from US_USER order by USR_ID");
    }

    // Adds a user of the class at the level; its id is answered.
    std::string AddUser(const std::string& id, int userClass, const std::string& login,
                        const std::string& level = " ") {
        Env().compileDB(
            "insert into US_USER(USR_ID,USR_CLS_CODE,LOGIN_NAME,USR_NAME,UNIT_NAME,MGT_LEVEL,FIX_TEL) "
            "values(?,?,?,?,?,?,?)",
            {id, std::to_string(userClass), login, login + "名", login + "单位", level, ""});
        return id;
    }
};
