#include "mgtlevel/MgtLevelFile.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/QueryExport.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "mgtlevel/MgtLevelCode.h"
#include "util/FileIo.h"
#include "util/Files.h"
#include "util/Text.h"
#include "util/Time.h"

namespace {

constexpr const char* kImportFailed = "导入管理级别失败";
constexpr const char* kBadFile = "导入文件不符合格式要求";
constexpr const char* kBadFormat = "导入文件格式不符合要求";
constexpr const char* kWorkTable = "US_MGT_LEVEL_TABLE";

// Whether the levels, in ORDER_NUM order, form a tree stored in pre-order: each level's parent is the
// nearest earlier level of a smaller layer (top levels have none). A file whose lines are out of tree
// order, or that lacks a level's parent, would leave a tree that the order-range queries misread.
// False also when the levels cannot be read, `read` then false.
bool IsStoredInTreeOrder(bool& read) {
    RowList rows;
    read = GetSysEnv().tryGetRows(
        "select MGT_LEVEL_CODE,SMGT_LEVEL_CODE,LAYER from US_MGT_LEVEL order by ORDER_NUM", rows);
    if (!read)
        return false;
    std::vector<std::pair<std::string, int>> path;  // code and layer of the current ancestors
    for (const StringList& row : rows) {
        if (row.size() < 3)
            return false;
        const int layer = std::atoi(row[2].c_str());
        while (!path.empty() && path.back().second >= layer)
            path.pop_back();
        if (layer > 1 && (path.empty() || path.back().first != row[1]))
            return false;
        path.emplace_back(row[0], layer);
    }
    return true;
}

// Parents and layers from the code lengths: a code as long as the first i+1 widths together lies on
// layer i+1, its parent the code's first (sum of i widths) characters.
bool SetLayersAndParents(const std::string& widths) {
    CGSysEnv& env = GetSysEnv();
    bool blankTop = false;
    if (!env.tryHasRow("select 1 from US_MGT_LEVEL where MGT_LEVEL_CODE = ' '", blankTop))
        return false;
    int sum = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        const int before = sum;
        sum += widths[i] - '0';
        const std::string parent = i == 0                 ? std::string("''")
                                   : (i == 1 && blankTop) ? std::string("' '")
                                                          : "substr(MGT_LEVEL_CODE,1," + std::to_string(before) + ")";
        if (env.updateDB("update US_MGT_LEVEL set SMGT_LEVEL_CODE = " + parent +
                         " ,LAYER = " + std::to_string(i + 1) +
                         " where length(trim(MGT_LEVEL_CODE)) = " + std::to_string(sum)) != 0)
            return false;
    }
    return true;
}

// The first six running sums of the widths, joined by ",".
std::string ListCodeLengths(const std::string& widths) {
    std::string lengths;
    int sum = 0;
    for (size_t i = 0; i < widths.size() && i < 6; ++i) {
        sum += widths[i] - '0';
        lengths += (i ? "," : "") + std::to_string(sum);
    }
    return lengths;
}

bool RebuildMirror() {
    CGSysEnv& env = GetSysEnv();
    return env.deleteDB("delete from IN_INDICATOR where ISET_CODE='MGT_LEVEL'") == 0 &&
           env.insertDB(
               "insert into IN_INDICATOR(ISET_CODE,INDICATOR_ID,SEQ_NUM,LAYER,CODE,INDICATOR_NAME) "
               "select 'MGT_LEVEL',rowid,ORDER_NUM,LAYER,MGT_LEVEL_CODE,MGT_LEVEL_NAME from "
               "US_MGT_LEVEL") == 0;
}

}  // namespace

std::string MgtlevelImportMgtLevel(const std::string& parameter, bool reset) {
    CGSysEnv& env = GetSysEnv();
    // A top level that cannot be read is no missing one: the levels would go under the blank code.
    RowList top;
    if (!env.tryGetRows("select MGT_LEVEL_CODE from US_MGT_LEVEL where LAYER = 1", top))
        return BuildFailureReply(kImportFailed);
    const std::string topCode = top.size() == 1 ? top[0][0] : std::string(" ");
    std::string widths;
    if (!ReadMgtLevelWidths(widths) || widths.empty())
        return BuildFailureReply(kImportFailed);
    for (char c : widths)
        if (c < '0' || c > '9')
            return BuildFailureReply(kImportFailed);
    std::string file;
    if (!ReadKey(parameter, "url#", file) || file.empty())
        return BuildFailureReply("传入参数不正确");
    // Read once, before the levels are touched (a pipe would never end, a device or huge file never
    // fit), its encoding judged from the bytes read and decoded; a missing file is answered as the load
    // answers it, one that cannot be read whole as unreadable.
    std::string text;
    const FileReadFailure unread = ReadTextFileDecoded(file, text);
    if (unread == FileReadFailure::kMissing)
        return BuildFailureReply(kBadFormat);
    if (unread != FileReadFailure::kNone)
        return BuildFailureReply(kReplyFileUnreadable);
    if (!env.dropTableIfExists(kWorkTable) ||
        !env.createTable(std::string("create table ") + kWorkTable +
                         "(MGT_LEVEL_CODE VARCHAR(30),MGT_LEVEL_NAME VARCHAR(30))") ||
        env.deleteDB("delete from US_MGT_LEVEL") != 0)
        return BuildFailureReply(kImportFailed);

    // The load reads the decoded text from a UTF-8 copy (registered before it is written, so that it
    // goes however the command ends).
    const std::string folder = CGSysEnv::GetAppPath() + "/temp";
    const std::string copy = folder + "/MGT_LEVEL_" + std::to_string(GetCurrentTimeMs());
    if (!MakeDirectoryPath(folder) || env.ReDeleteTempPathOrFile(copy, 0) == 0 || !WriteWholeFile(copy, text))
        return BuildFailureReply(kImportFailed);
    if (env.importDelimitedFile(copy, kWorkTable, ",") != 0)
        return BuildFailureReply(kBadFormat);

    if (env.insertDB(std::string("insert into US_MGT_LEVEL(MGT_LEVEL_CODE,MGT_LEVEL_NAME) select "
                                 "MGT_LEVEL_CODE,MGT_LEVEL_NAME from ") +
                     kWorkTable) != 0 ||
        !env.dropTableIfExists(kWorkTable) || !SetLayersAndParents(widths))
        return BuildFailureReply(kImportFailed);
    if (!reset) {
        long long count = 0;
        if (!env.tryGetCount(
                "select count(*) from US_MGT_LEVEL where MGT_LEVEL_CODE = " + QuoteSqlText(topCode), count))
            return BuildFailureReply(kImportFailed);
        if (count != 1)
            return BuildFailureReply("导入文件中的最高管理级别不是系统中当前管理级别，请修改导入文件！");
    }
    bool tooShort = false, oddLength = false;
    if (!env.tryHasRow("select 1 from US_MGT_LEVEL where (length(trim(MGT_LEVEL_CODE))) < " +
                           std::to_string(widths[0] - '0'),
                       tooShort) ||
        !env.tryHasRow("select 1 from US_MGT_LEVEL where (length(trim(MGT_LEVEL_CODE))) not in (" +
                           ListCodeLengths(widths) + ")",
                       oddLength))
        return BuildFailureReply(kImportFailed);
    if (tooShort || oddLength)
        return BuildFailureReply(kBadFile);
    // The table was emptied above, so the row ids number the levels 1, 2, ... in file order.
    if (env.updateDB("update US_MGT_LEVEL set ORDER_NUM = rowid") != 0)
        return BuildFailureReply(kImportFailed);
    if (!LiftMgtLevelsToLayerOne())
        return BuildFailureReply(kImportFailed);
    bool read = false;
    const bool inOrder = IsStoredInTreeOrder(read);
    if (!read)
        return BuildFailureReply(kImportFailed);
    if (!inOrder)
        return BuildFailureReply(kBadFile);
    if (!MoveMgtLevelAdministrators("(select MGT_LEVEL_CODE from US_MGT_LEVEL where LAYER = 1)"))
        return BuildFailureReply(kImportFailed);
    if (!reset) {
        if (!RebuildMirror())
            return BuildFailureReply(kImportFailed);
        const std::string closing = FinishMgtLevelChange(kImportFailed);
        if (!closing.empty())
            return closing;
    }
    return BuildSuccessReply("成功");
}

std::string MgtlevelExportMgtLevel(const std::string& parameter) {
    const std::string stamp = FormatMsStamp(GetCurrentTimeMs());
    const std::string folder = CGSysEnv::GetAppPath() + "/temp";
    const std::string path = folder + "/MGT_LEVEL_" + stamp + ".txt";
    // A missing folder is made; a file that cannot be written is a failure, not a path to nothing. The
    // file is written beside its name and takes it, synced, with the commit.
    if (!MakeDirectoryPath(folder))
        return BuildFailureReply("导出管理级别失败");
    if (!ExportQueryForCommit("select MGT_LEVEL_CODE,MGT_LEVEL_NAME from US_MGT_LEVEL order by ORDER_NUM",
                              path, ",", true, false))
        return BuildFailureReply("导出管理级别失败");
    return BuildSuccessReply(path);
}
