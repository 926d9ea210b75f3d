#include "indicators/IndicatorImport.h"

#include <cstdlib>
#include <filesystem>
#include <limits>

#include <json/json.h>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "indicators/IndicatorSetCopies.h"
#include "indicators/IndicatorStructure.h"
#include "indicators/LuaRun.h"
#include "indicators/SetCheckOut.h"
#include "indicators/SetRights.h"
#include "indicators/TaskRecord.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"
#include "util/FileIo.h"
#include "util/Files.h"
#include "util/JsonText.h"
#include "util/Text.h"
#include "util/TextReplace.h"
#include "util/Time.h"

namespace {

// A preview line longer than this is cut here, and the preview ends with it: the lines after it could
// only be reached by reading the rest of the line, which may be the whole file.
constexpr size_t kPreviewLineBytes = 64 * 1024;
// The preview ends once its lines hold this many bytes, however many lines are asked for.
constexpr size_t kPreviewTotalBytes = 4 * 1024 * 1024;

// Reads one line (without its LF and a CR before it) of at most maxBytes bytes. A longer line is cut
// at a UTF-8 character's start and `cut` set; nothing after its first maxBytes + 1 bytes is read. kEnd
// at the end of the file with nothing read; kFailed when a read failed or the file ended short.
FileRead ReadLineBounded(CFileReader& file, size_t maxBytes, std::string& line, bool& cut) {
    line.clear();
    cut = false;
    bool any = false;
    for (;;) {
        char c = 0;
        size_t got = 0;
        const FileRead read = file.Read(&c, 1, got);
        if (read == FileRead::kFailed)
            return FileRead::kFailed;
        if (read == FileRead::kEnd)
            break;
        any = true;
        if (c == '\n')
            break;
        if (line.size() == maxBytes) {
            cut = true;
            break;
        }
        line += c;
    }
    if (cut) {
        // No half character at the cut: a last lead byte whose sequence is incomplete goes.
        size_t lead = line.size();
        while (lead > 0 && (static_cast<unsigned char>(line[lead - 1]) & 0xC0) == 0x80)
            --lead;
        if (lead > 0) {
            const unsigned char first = static_cast<unsigned char>(line[lead - 1]);
            const size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
            if (line.size() - (lead - 1) < length)
                line.resize(lead - 1);
        }
    } else if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return any ? FileRead::kOk : FileRead::kEnd;
}

constexpr const char* kRejectedReport =
    "导入失败：导入文件中的数据不合法或者列匹配错误，具体请查阅错误信息文件";

std::string ImportWorkFolder() {
    return CGSysEnv::GetAppPath() + "/WEBAPP/lua/importdata/";
}

// Every member name and string of the value upper-cased (ASCII letters).
void UpperCaseJson(Json::Value& value) {
    if (value.isString()) {
        value = ToUpperAscii(value.asString());
    } else if (value.isArray()) {
        for (Json::Value& item : value)
            UpperCaseJson(item);
    } else if (value.isObject()) {
        Json::Value upper(Json::objectValue);
        for (const std::string& name : value.getMemberNames()) {
            Json::Value item = value[name];
            UpperCaseJson(item);
            upper[ToUpperAscii(name)] = item;
        }
        value = upper;
    }
}

// The member of an object whose name matches without regard to case; null when there is none.
Json::Value MemberNoCase(const Json::Value& object, const std::string& name) {
    Json::Value member;
    if (!object.isObject() || !GetJsonMemberNoCase(member, object, name))
        return Json::Value();
    return member;
}

Json::Value NumberOrNull(const std::string& text) {
    if (IsIntegerText(text))
        return Json::Value(Json::Int64(std::atoll(text.c_str())));
    if (!text.empty() && IsDecimalText(text.c_str()))
        return Json::Value(std::atof(text.c_str()));
    return Json::Value();
}

// The file of the current import job ("" when there is none); false when the job cannot be read.
bool ReadCurrentImportFile(std::string& path) {
    StringList values;
    bool found = false;
    if (!ReadTaskRecord(GetSysEnv(), CurrentTaskKey(kTaskImport, kTaskIndicators), "UPLOAD_FILE", values,
                        found))
        return false;
    path = found ? values[0] : std::string();
    return true;
}

}  // namespace

std::string GetIndicatorImportTable(const std::string& userId) {
    return "IN_INDICATOR_IMP_" + userId;
}

std::string IndicatorImportLoadFile(const std::string& parameter) {
    std::string path;
    ReadKey(parameter, "file#", path);
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error))
        return BuildFailureReply("上传文件错误");
    path = ReplaceAllText(path, "\\", "/");
    if (InsertTaskRecord(GetSysEnv(), CurrentTaskKey(kTaskImport, kTaskIndicators), kTaskStateUploaded,
                         kTaskRunning, path) != 0)
        return BuildFailureReply("失败");
    return BuildSuccessReply("成功");
}

std::string IndicatorImportFindData(const std::string& parameter) {
    std::string maxCount;
    if (!ReadKey(parameter, "MAXCOUNT#", maxCount))
        return BuildFailureReply("失败");
    StringList values;
    bool found = false;
    if (!ReadTaskRecord(GetSysEnv(), CurrentTaskKey(kTaskImport, kTaskIndicators), "UPLOAD_FILE", values,
                        found) ||
        !found)
        return BuildFailureReply("失败");
    const std::string path = values[0];
    const long long limit = std::atoll(maxCount.c_str());
    // Only the lines shown are read: the file may be far larger than the preview. A read that fails
    // or ends short fails the preview; it never passes for the file's end.
    CFileReader file;
    if (!file.Open(path, std::numeric_limits<long long>::max()))
        return BuildFailureReply("上传文件错误");
    StringList lines;
    std::string cutNote;
    size_t total = 0;
    for (long long count = 0; count < limit; ++count) {
        if (total >= kPreviewTotalBytes) {
            char next = 0;
            size_t got = 0;
            const FileRead more = file.Read(&next, 1, got);
            if (more == FileRead::kFailed)
                return BuildFailureReply("上传文件错误");
            if (more == FileRead::kOk)
                cutNote = "预览超过" + std::to_string(kPreviewTotalBytes) + "字节，其后的行不再显示";
            break;
        }
        std::string line;
        bool cut = false;
        const FileRead read = ReadLineBounded(file, kPreviewLineBytes, line, cut);
        if (read == FileRead::kFailed)
            return BuildFailureReply("上传文件错误");
        if (read == FileRead::kEnd)
            break;
        if (count == 0 && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
            line.erase(0, 3);
        total += line.size();
        lines.push_back(std::move(line));
        if (cut) {
            cutNote = "第" + std::to_string(count + 1) + "行超过" + std::to_string(kPreviewLineBytes) +
                      "字节，只显示前" + std::to_string(kPreviewLineBytes) + "字节，其后的行不再显示";
            break;
        }
    }
    std::string shown;
    for (const std::string& line : lines)
        shown += line;
    const bool utf8 =
        IsUtf8Bytes(reinterpret_cast<const unsigned char*>(shown.data()), static_cast<int>(shown.size()));
    Json::Value array(Json::arrayValue);
    for (const std::string& line : lines)
        array.append(utf8 ? line : ConvertNarrowToWide(line));
    std::string reply =
        "{\"state\":\"1\",\"file\":" + QuoteJsonText(path) + ",\"value\":" + WriteJsonCompact(array);
    if (!cutNote.empty())
        reply += ",\"message\":" + QuoteJsonText(cutNote);
    return reply + "}";
}

std::string IndicatorImportSetSeparator(const std::string& parameter) {
    return R"({"value":"设置成功","state":"1"})";
}

std::string GetIndicatorDataTypesJson() {
    CppSQLite3Table table;
    try {
        table = GetSysEnv().connection.LoadTable(
            " select DT_CLS_CODE, DT_LEN, DT_PRE, DT_CODE from IN_DATA_TYPE order by DT_CLS_CODE, DT_LEN, "
            "DT_PRE ");
    } catch (...) {
        return BuildFailureReply();
    }
    Json::Value types(Json::arrayValue);
    for (int row = 0; row < table.GetRowCountOrZero(); ++row) {
        table.SelectRow(row);
        Json::Value type(Json::objectValue);
        type["dt_cls_code"] = table.GetCellText(0);
        type["dt_len"] = NumberOrNull(table.GetCellText(1));
        type["dt_pre"] = NumberOrNull(table.GetCellText(2));
        type["dt_code"] = table.GetCellText(3);
        types.append(type);
    }
    return WriteJsonCompact(types);
}

std::string RunIndicatorImportScript(const std::string& parameter, bool ownWorkingCopy, StringList& files) {
    std::string setName, setCode, separator, relationText;
    if (!ReadKey(parameter, "iset_name#", setName) || !ReadKey(parameter, "iset_code#", setCode) ||
        !ReadKey(parameter, "separator#", separator) || !ReadKey(parameter, "fieldRelation#", relationText) ||
        setCode.empty())
        return BuildBadParameterReply();
    Json::Value relation;
    if (!ParseJson(relationText, relation) || MemberNoCase(relation, "value").isNull())
        return BuildBadParameterReply();
    Json::Value relationValue = MemberNoCase(relation, "value");
    UpperCaseJson(relationValue);
    Json::Value fieldRelation(Json::objectValue);
    for (const std::string& name : relation.getMemberNames())
        if (!EqualsNoCaseAscii(name, "value"))
            fieldRelation[name] = relation[name];
    fieldRelation["value"] = relationValue;

    CGSysEnv& env = GetSysEnv();
    std::string inPath;
    if (!ReadCurrentImportFile(inPath))
        return BuildFailureReply("失败");
    if (inPath.empty())
        return BuildFailureReply("没有导入任务！");

    StringList names, descs;
    if (GetIndicatorSetColumnDescs(setCode, names, descs, ownWorkingCopy ? 1 : 0) != 1)
        return BuildFailureReply("生成向导文件的others项失败");
    Json::Value others(Json::arrayValue), othersTypes(Json::arrayValue);
    for (size_t i = 0; i < names.size(); ++i) {
        others.append(names[i]);
        Json::Value desc;
        if (!ParseJson(descs[i], desc))
            return BuildFailureReply("生成向导文件的others项失败");
        othersTypes.append(desc);
    }
    Json::Value dataTypes;
    if (!ParseJson(GetIndicatorDataTypesJson(), dataTypes) || !dataTypes.isArray())
        return BuildFailureReply("生成向导文件的数据类型项失败");

    // The script reads UTF-8 from a copy: the upload is read once, its encoding judged from those bytes
    // and decoded, so that no second read can meet other bytes (or none).
    const std::string outPath = ImportWorkFolder();
    const std::string taskId = std::to_string(GetCurrentTimeMs());
    const std::string converted = CGSysEnv::GetAppPath() + "/temp/Indicator_In_" + taskId;
    // Registered before it is written: the handler removes it however the command ends.
    env.ReDeleteTempPathOrFile(converted, 0);
    std::string text;
    if (MakeSubFolders(CGSysEnv::GetAppPath(), "temp/") != 1 ||
        ReadTextFileDecoded(inPath, text) != FileReadFailure::kNone || !WriteWholeFile(converted, text))
        return BuildFailureReply("上传文件错误");
    text = std::string();

    Json::Value guide(Json::objectValue);
    guide["outPath"] = outPath;
    guide["inx"] = kIndicatorImportColumns;
    guide["taskId"] = Json::Int64(std::stoll(taskId));
    guide["others"] = others;
    guide["others_type"] = othersTypes;
    guide["db"] = "SQLITE3";
    guide["iset_name"] = setName;
    guide["iset_code"] = setCode;
    guide["separator"] = separator;
    guide["inPath"] = converted;
    guide["fieldRelation"] = fieldRelation;
    guide["data_type"] = dataTypes;

    const std::string dataFile = outPath + taskId + "_inImport.txt";
    const std::string errorFile = outPath + taskId + "_inImError.txt";
    // The script's results stand only with the command's commit, a kill before it included.
    if (!env.NoteFileMadeAtCommit(dataFile) || !env.NoteFileMadeAtCommit(errorFile))
        return BuildFailureReply("上传文件错误");
    LuaRunOutcome run = RunLuaFile(outPath + "indicatorImport.lua", false,
                                   {{"mainWorkSpace", outPath}, {"jsonGuide", WriteJsonCompact(guide)}},
                                   {{-1, LuaResultKind::Text}});
    if (run.failed) {
        // What a failed run placed is no result: it goes with the command.
        env.ReDeleteTempPathOrFile(dataFile, 0);
        env.ReDeleteTempPathOrFile(errorFile, 0);
        return BuildFailureReply(run.errorText);
    }
    const std::string errCount = ReadJsonPathText(run.texts.at(0), "Guide#errCount#");
    env.ReDeleteTempPathOrFile(dataFile, 0);
    if (errCount != "0") {
        // The error file stays for the user only with the job row that names it.
        if (UpdateTaskRecord(env, CurrentTaskKey(kTaskImport, kTaskIndicators), kTaskStateRejected,
                             kTaskFailed, kRejectedReport, errorFile) != 0) {
            env.ReDeleteTempPathOrFile(errorFile, 0);
            return BuildFailureReply("失败");
        }
        return BuildSuccessReply("验证通过");
    }
    env.ReDeleteTempPathOrFile(errorFile, 0);
    files = {dataFile, errorFile, kIndicatorImportColumns};
    return BuildSuccessReply();
}

bool LoadIndicatorImportTable(const std::string& parameter, const StringList& files) {
    std::string separator;
    if (!ReadKey(parameter, "SEPARATOR#", separator) || separator.empty() || files.size() < 3)
        return false;
    CGSysEnv& env = GetSysEnv();
    const std::string userId = env.GetCurrentUserID();
    const std::string table = QuoteSqlName(GetIndicatorImportTable(userId));
    env.dropTableIfExists(GetIndicatorImportTable(userId));
    if (!env.createTable("create table " + table + " ( " + files[2] + " ); ") ||
        !env.createTable("create index " + QuoteSqlName("INDEX_IN_INDICATOR_IMP_" + userId) + " on " + table +
                         " (INDICATOR_ID ASC);"))
        return false;
    return env.importDelimitedFile(files[0], GetIndicatorImportTable(userId), "\t") == 0;
}

std::string IndicatorImportValidateData(const std::string& parameter) {
    std::string setCode;
    if (!ReadKey(parameter, "iset_code#", setCode) || setCode.empty())
        return BuildBadParameterReply();
    if (std::string refused = RefuseSetWithoutRight(setCode); !refused.empty())
        return refused;
    const int editor = CheckIndicatorSetEditor(setCode, 1);
    if (editor == 1)
        return BuildFailureReply(kSetHeldByOther);
    if (editor < 0)
        return BuildFailureReply(kReplyFailed);
    StringList files;
    const std::string answer = RunIndicatorImportScript(parameter, editor == 2, files);
    if (answer != BuildSuccessReply())
        return answer;
    if (!LoadIndicatorImportTable(parameter, files))
        return BuildFailureReply("将文件数据导入临时表失败");
    return BuildSuccessReply("验证数据成功!");
}

std::string IndicatorImportGetImportInfo(const std::string& parameter) {
    StringList values;
    bool found = false;
    if (!ReadTaskRecord(GetSysEnv(), CurrentTaskKey(kTaskImport, kTaskIndicators), "IMPORT_REPORT,EXC_REPORT",
                        values, found) ||
        !found)
        return BuildFailureReply("失败");
    return "{\"state\":\"1\",\"value\":{\"errmsg\":" + QuoteJsonText(values[0]) +
           ",\"filepath\":" + QuoteJsonText(values[1]) + "}}";
}
