#include "mgtlevel/MgtLevelFile.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <algorithm>
#include <map>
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
#include "util/TextRecords.h"
#include "util/Time.h"

namespace {

constexpr const char* kImportFailed = "导入管理级别失败";
constexpr const char* kBadFile = "导入文件不符合格式要求";
constexpr const char* kBadFormat = "导入文件格式不符合要求";

constexpr const char* kNotBelowTop = "导入文件中的最高管理级别不是系统中当前管理级别，请修改导入文件！";
// As long as the level page lets a name be typed.
constexpr size_t kMaxNameCharacters = 30;

// One level of the file, as it will be stored.
struct FileLevel {
    int line = 0;
    std::string code;  // " " for the blank top level
    std::string name;
    int layerIndex = 0;  // the index of the code's width in the rule
    std::string parent;
};

// The code lengths the rule allows, for a refusal: "2、4、6、9、12、15位".
std::string DescribeCodeLengths(const std::string& widths) {
    std::string lengths;
    int sum = 0;
    for (char width : widths) {
        sum += width - '0';
        if (sum > 0)
            lengths += (lengths.empty() ? "" : "、") + std::to_string(sum);
    }
    return lengths + "位";
}

size_t CountUtf8Characters(const std::string& text) {
    size_t count = 0;
    for (unsigned char c : text)
        count += (c & 0xC0) != 0x80;
    return count;
}

// The code of a level's parent by the rule; the blank top level when the layer above is the blank one.
std::string ParentCode(const std::string& code, int layerIndex, const std::string& widths) {
    size_t length = 0;
    for (int k = 0; k < layerIndex; ++k)
        length += static_cast<size_t>(widths[k] - '0');
    return length == 0 ? std::string(" ") : code.substr(0, length);
}

// Reads the file's lines into levels, checked as the level page checks what it adds: a code by the
// rule, a name given, no code twice, each level after its parent in tree order (the order the export
// writes). The empty text, or the refusal naming the line and column.
std::string ReadFileLevels(const std::string& text, const std::string& widths, std::vector<FileLevel>& levels) {
    std::vector<CTextRecord> records;
    int badLine = 0;
    if (!SplitTextRecords(text, ',', records, badLine))
        return std::string(kBadFormat) + "：" + NameTextLine(badLine) + "含有空字符，不是文本";
    if (records.empty())
        return std::string(kBadFormat) + "：文件中没有级别";
    std::map<std::string, int> lineOfCode;
    for (CTextRecord& record : records) {
        if (record.fields.size() != 2)
            return std::string(kBadFormat) + "：" + NameTextLine(record.line) + "应为“代码,名称”两项，实有" +
                   std::to_string(record.fields.size()) + "项（名称含逗号时须加双引号）";
        FileLevel level;
        level.line = record.line;
        level.code = record.fields[0].empty() ? std::string(" ") : record.fields[0];
        level.name = record.fields[1];
        if (!ValidateMgtLevelCode(level.code, widths, level.layerIndex))
            return std::string(kBadFile) + "：" + NameTextCell(level.line, 1) + "代码“" + record.fields[0] +
                   "”不符合编码规则（数字，长度为" + DescribeCodeLengths(widths) + "）";
        if (level.name.empty())
            return std::string(kBadFile) + "：" + NameTextCell(level.line, 2) + "名称不能为空";
        if (CountUtf8Characters(level.name) > kMaxNameCharacters)
            return std::string(kBadFile) + "：" + NameTextCell(level.line, 2) + "名称超过" +
                   std::to_string(kMaxNameCharacters) + "个字";
        const auto [at, added] = lineOfCode.emplace(level.code, level.line);
        if (!added)
            return std::string(kBadFile) + "：" + NameTextCell(level.line, 1) + "代码" + level.code + "与" +
                   NameTextLine(at->second) + "重复";
        levels.push_back(std::move(level));
    }
    return std::string();
}

// Parents and layers: the shallowest layer of the file is its top (LAYER 1, no parent); every other
// level follows its parent, after the levels of the parent's earlier branches, as the export writes the
// tree. The empty text, or the refusal naming the line.
std::string PlaceFileLevels(const std::string& widths, std::vector<FileLevel>& levels) {
    int top = levels[0].layerIndex;
    for (const FileLevel& level : levels)
        top = std::min(top, level.layerIndex);
    std::map<std::string, int> lineOfCode;
    for (const FileLevel& level : levels)
        lineOfCode.emplace(level.code, level.line);
    std::vector<const FileLevel*> path;  // the current level's ancestors, from the top
    for (FileLevel& level : levels) {
        while (!path.empty() && path.back()->layerIndex >= level.layerIndex)
            path.pop_back();
        if (level.layerIndex == top) {
            path.push_back(&level);
            continue;
        }
        level.parent = ParentCode(level.code, level.layerIndex, widths);
        const auto parentLine = lineOfCode.find(level.parent);
        if (parentLine == lineOfCode.end())
            return std::string(kBadFile) + "：" + NameTextLine(level.line) + "级别" + level.code + "的上级" +
                   level.parent + "不在文件中";
        if (path.empty() || path.back()->code != level.parent)
            return std::string(kBadFile) + "：" + NameTextLine(level.line) + "级别" + level.code +
                   "须紧接在其上级" + level.parent + "（" + NameTextLine(parentLine->second) +
                   "）或上级的其他下属之后（文件须按树的顺序：每个级别之后先列其全部下属）";
        path.push_back(&level);
    }
    return std::string();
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
    if (!env.tryGetRows("select MGT_LEVEL_CODE,MGT_LEVEL_NAME from US_MGT_LEVEL where LAYER = 1", top))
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
    // fit), its encoding judged from the bytes read and decoded. A missing file is mostly an upload the
    // page server let go since it was chosen (for the reset: the installation's file is missing).
    std::string text;
    const FileReadFailure unread = ReadTextFileDecoded(file, text);
    if (unread == FileReadFailure::kMissing)
        return BuildFailureReply(reset ? kBadFormat : "导入文件已不存在，请重新选择文件");
    if (unread != FileReadFailure::kNone)
        return BuildFailureReply(kReplyFileUnreadable);
    std::vector<FileLevel> levels;
    std::string refusal = ReadFileLevels(text, widths, levels);
    if (!refusal.empty())
        return BuildFailureReply(refusal);
    if (!reset) {
        // Below the blank top level the file may leave out its line: the levels go under it as they are.
        const bool listsTop = std::any_of(levels.begin(), levels.end(),
                                          [&](const FileLevel& level) { return level.code == topCode; });
        if (!listsTop && topCode == " " && top.size() == 1) {
            FileLevel blank;
            blank.code = " ";
            blank.name = top[0][1];
            levels.insert(levels.begin(), blank);
        } else if (!listsTop) {
            return BuildFailureReply(kNotBelowTop);
        }
        int topIndex = 0;
        ValidateMgtLevelCode(topCode, widths, topIndex);
        for (const FileLevel& level : levels)
            if (level.code != topCode && level.layerIndex <= topIndex)
                return BuildFailureReply(std::string(kNotBelowTop) + "（" + NameTextLine(level.line) + "：" +
                                         level.code + "）");
    }
    refusal = PlaceFileLevels(widths, levels);
    if (!refusal.empty())
        return BuildFailureReply(refusal);

    RowList rows;
    const int topIndex = levels[0].layerIndex;
    int order = 0;
    for (const FileLevel& level : levels)
        rows.push_back({level.code, level.name, level.parent, std::to_string(++order),
                        std::to_string(level.layerIndex - topIndex + 1)});
    if (env.deleteDB("delete from US_MGT_LEVEL") != 0 ||
        env.compileMulDB("insert into US_MGT_LEVEL(MGT_LEVEL_CODE,MGT_LEVEL_NAME,SMGT_LEVEL_CODE,ORDER_NUM,"
                         "LAYER) values(?,?,?,?,?)",
                         rows) != 0)
        return BuildFailureReply(kImportFailed);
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
    if (!ExportQuotedQueryForCommit("select MGT_LEVEL_CODE,MGT_LEVEL_NAME from US_MGT_LEVEL order by ORDER_NUM",
                                    path, ','))
        return BuildFailureReply("导出管理级别失败");
    // Offered to the user from now: it stays while the page offers it and goes at the latest with the
    // end of the program.
    CGSysEnv& env = GetSysEnv();
    if (env.ReDeleteTempPathOrFile(path, 0) != 1)
        return BuildFailureReply("导出管理级别失败");
    CGSysEnv::HoldOfferedFile(path);
    return BuildSuccessReply(path);
}
