// The speciality's source rule package: built with the rule package's section writers, flat, reused
// while nothing it covers changed.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "handlers/CommandTable.h"
#include "json/JsonPath.h"
#include "rulepackage/RulePackageFixture.h"
#include "support/EachStatementFault.h"
#include "support/EnvFixture.h"
#include "support/FileBytes.h"
#include "support/Shell.h"
#include "util/Text.h"

namespace {

class SrcRulePackageTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        FillRulePackageSpeciality(Env());
        ASSERT_EQ(Env().updateDB("update US_MGT_LEVEL set MGT_LEVEL_NAME='省级' where MGT_LEVEL_CODE='11'"),
                  0);
        ASSERT_EQ(Env().insertDB(
                      "insert into US_USER(USR_ID,USR_CLS_CODE,LOGIN_NAME,MGT_LEVEL) values(5,2,'u','11')"),
                  0);
        ASSERT_EQ(
            Env().insertDB(
                "insert into RL_FORM_INDICATOR(FORM_ID,SID,INDICATOR_ID,INDICATOR_CODE,XY_FLAG,ISET_CODE) "
                "values(1,1,1,'001',1,'A1')"),
            0);
        ASSERT_EQ(Env().updateDB("update RE_FORM set LAST_MODIFY=1700000000000"), 0);
        Env().SetSpecCode("01");
        Env().SetCurrentUserID("5");
    }
    std::string Build() {
        std::string reply;
        DispatchCommand("reportData_getSrcRuleZipUrl", "{}", reply);
        return reply;
    }
    // The inode of the package: a rebuilt package is a new file renamed into place.
    static ino_t Inode(const std::string& path) {
        struct stat info {};
        return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
    }
    static int Shell(const std::string& command) { return std::system(command.c_str()); }

    std::string Package() {
        return app.Path() + "/RuleTransfer/Tmp/ZipRule/Src/(省级)专业一制度(仅表式和被表式引用的指标集).zip";
    }
};

}  // namespace

TEST_F(SrcRulePackageTest, BuildsAFlatPackageAndReusesItUntilAFormChanges) {
    EXPECT_EQ(Build(), R"({"state":"1","file_name":")" + Package() + R"("})");
    ASSERT_EQ(Shell("unzip -tq '" + Package() + "' > /dev/null"), 0);
    // Flat, with its guide and index readable as JSON by an outside reader.
    EXPECT_EQ(Shell("unzip -Z1 '" + Package() + "' | grep -q /"), 256);
    for (const char* member :
         {"reportruleExp_index.txt", "srcRuleIndex.txt", "zipVerDesc.txt", "Index_Rule.txt"})
        EXPECT_EQ(
            Shell("unzip -p '" + Package() + "' " + member +
                  " | python3 -c \"import json,sys; json.loads(sys.stdin.buffer.read().decode('gbk'))\""),
            0)
            << member;
    const std::string guide = ConvertNarrowToWide(
        ReadWholeFile(app.Path() + "/RuleTransfer/Tmp/ZipRule/Src/01/reportruleExp_index.txt"));
    EXPECT_EQ(ReadJsonPathText(guide, "cur_spec#"), "01");
    EXPECT_EQ(ReadJsonPathText(guide, "check#"), "{}");
    EXPECT_EQ(ReadJsonPathText(guide, "rule#indexFile#"), "Index_Rule.txt");
    const std::string index =
        ConvertNarrowToWide(ReadWholeFile(app.Path() + "/RuleTransfer/Tmp/ZipRule/Src/01/srcRuleIndex.txt"));
    EXPECT_EQ(ReadJsonPathText(index, "MaxlastModify#"), "1700000000000");
    EXPECT_EQ(ReadJsonPathText(index, "iset_code#!0#"), "A1");

    const ino_t first = Inode(Package());
    EXPECT_EQ(Build(), R"({"state":"1","file_name":")" + Package() + R"("})");
    EXPECT_EQ(Inode(Package()), first);

    ASSERT_EQ(Env().updateDB("update RE_FORM set LAST_MODIFY=1700000000001 where FORM_ID=2"), 0);
    EXPECT_EQ(Build(), R"({"state":"1","file_name":")" + Package() + R"("})");
    EXPECT_NE(Inode(Package()), first);
    ASSERT_EQ(Shell("unzip -tq '" + Package() + "' > /dev/null"), 0);
}

// A package built again after a form left the speciality holds this build's files only: the form's
// files and its set's are gone from it as from the work folder.
TEST_F(SrcRulePackageTest, ARebuiltPackageHoldsOnlyThisBuildsFiles) {
    const std::string built = R"({"state":"1","file_name":")" + Package() + R"("})";
    const auto members = [this] { return RunShellOutput("unzip -Z1 '" + Package() + "' | sort"); };
    const auto written = [this] {
        return RunShellOutput("find '" + app.Path() +
                              "/RuleTransfer/Tmp/ZipRule/Src/01' -type f -printf '%f\\n' | sort");
    };
    ASSERT_EQ(Build(), built);
    const std::string first = members();
    EXPECT_EQ(first, written());
    EXPECT_NE(first.find("Clob_form_F1_formlook.txt\n"), std::string::npos) << first;
    ASSERT_EQ(Env().updateDB("delete from RL_FORM_RULE where FORM_ID=1"), 0);
    ASSERT_EQ(Env().updateDB("update RE_FORM set LAST_MODIFY=1700000000001 where FORM_ID=2"), 0);
    ASSERT_EQ(Build(), built);
    const std::string second = members();
    EXPECT_EQ(second, written());
    EXPECT_EQ(second.find("Clob_form_F1_"), std::string::npos) << second;
    EXPECT_EQ(second.find("Clob_ind_A1_"), std::string::npos) << second;
}

TEST_F(SrcRulePackageTest, NamesThatWouldLeaveTheFolderAreRefused) {
    ASSERT_EQ(Env().updateDB("update US_MGT_LEVEL set MGT_LEVEL_NAME='../上级' where MGT_LEVEL_CODE='11'"),
              0);
    EXPECT_EQ(Build(),
              R"({"state":"0","value":"管理级次名称或专业名称含有路径分隔符或“..”，不能用作文件名"})");
    // A user without a level gets "()" at the front.
    ASSERT_EQ(Env().updateDB("update US_USER set MGT_LEVEL=NULL where USR_ID=5"), 0);
    EXPECT_EQ(Build(), R"({"state":"1","file_name":")" + app.Path() +
                           R"(/RuleTransfer/Tmp/ZipRule/Src/()专业一制度(仅表式和被表式引用的指标集).zip"})");
}

// Every statement of a build failing in turn as an I/O error: the build fails, or writes the package a
// build without the fault writes. A failed read never builds it without its forms, sets or level.
TEST_F(SrcRulePackageTest, AFailedStatementFailsTheBuildOrWritesTheWholePackage) {
    // The members' names, then their texts (the version file carries the time).
    auto contents = [this] {
        const std::string zip = "'" + Package() + "'";
        return RunShellOutput("unzip -Z1 " + zip + " && unzip -p " + zip + " -x zipVerDesc.txt");
    };
    const std::string built = R"({"state":"1","file_name":")" + Package() + R"("})";
    ASSERT_EQ(Build(), built);
    const std::string whole = contents();
    // Each build starts without the package, so that it builds it anew.
    const long long statements = ForEachFailingStatement(
        Env().connection.GetFilePath(),
        [this] {
            std::remove(Package().c_str());
            return Build();
        },
        [&](long long failAt, const std::string& reply) {
            if (reply.rfind(R"({"state":"0")", 0) == 0)
                return;
            EXPECT_EQ(reply, built) << "statement " << failAt;
            EXPECT_EQ(contents(), whole) << "statement " << failAt;
        });
    EXPECT_GT(statements, 10);
}
