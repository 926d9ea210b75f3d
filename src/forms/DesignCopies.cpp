#include "forms/DesignCopies.h"

#include "db/SqlText.h"
#include "db/TextFile.h"
#include "env/SysEnv.h"
#include "forms/DesignRights.h"
#include "forms/FormFiles.h"
#include "forms/FormPageBounds.h"
#include "forms/FormParameter.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"
#include "util/CaseBlindPath.h"
#include "util/FileIo.h"
#include "util/Files.h"
#include "util/JsonText.h"
#include "util/Text.h"
#include "util/TextReplace.h"

namespace {

constexpr const char* kSubmitFailed = "提交失败！";
constexpr const char* kFindFailed = "获取报表信息失败";
constexpr const char* kBlankDesignPage = "webapp/velmo/reportdesign/NewBlank.htm";

// The blank designer page of the installation.
std::string BlankDesignPagePath() {
    std::string found;
    if (FindPathBelow(CGSysEnv::GetAppPath(), kBlankDesignPage, found))
        return found;
    return CGSysEnv::GetAppPath() + "/" + kBlankDesignPage;
}

}  // namespace

bool GetDesignPagePath(const std::string& formCode, std::string& path) {
    return GetWebFilePath(kTableFormFolder, DatedFileName("RD_", formCode, ".htm"), path);
}

std::string ArrangeDesignPageText(const std::string& pageText) {
    std::string text = pageText;
    const std::string upper = ToUpperAscii(text);
    const size_t title = upper.find("<TITLE>");
    const size_t titleEnd = upper.find("</TITLE>");
    const size_t style = upper.find("<STYLE>");
    // Only a title element wholly before the style block moves; anything else keeps its place.
    if (title != std::string::npos && titleEnd != std::string::npos && style != std::string::npos &&
        title > 0 && titleEnd > 0 && style > 0 && title < titleEnd && titleEnd + 8 <= style) {
        const size_t afterTitle = titleEnd + 8;
        text = text.substr(0, title) + text.substr(afterTitle, style - afterTitle) +
               text.substr(title, afterTitle - title) + "\\r\\n" + text.substr(style);
        text = ReplaceAllText(text, "<HEAD>\\r\\n", "<HEAD>");
    }
    text = ReplaceAllText(text, "\\r\\n\\r\\n\\r\\n\\r\\n\\r\\n", "");
    text = ReplaceAllText(text, "{\\n\\r\\n\\r", "{");
    text = ReplaceAllText(text, "}\\n\\r\\n\\r", "}");
    text = ReplaceAllText(text, "\\n\\r\\n\\r}", "}");
    text = ReplaceAllText(text, "{\\r\\n\\r\\n", "{");
    text = ReplaceAllText(text, "}\\r\\n\\r\\n", "}");
    text = ReplaceAllText(text, "\\r\\n\\r\\n}", "}");
    return text;
}

std::string ReportdesignInsertReportTableByID(const std::string& parameter) {
    const std::string formCode = ReadFormMember(parameter, "FORM_CODE");
    const std::string tabTypeCode = ReadFormMember(parameter, "TAB_TYPE_CODE");
    const std::string formName = ReadFormMember(parameter, "FORM_NAME");
    const std::string organInfo = ReadFormMember(parameter, "ORGAN_INFO");
    const std::string failed = BuildFailureReply("传入参数不正确");
    if (formCode.empty() || tabTypeCode.empty() || formName.empty() || organInfo.empty())
        return failed;
    CGSysEnv& env = GetSysEnv();
    if (env.compileDB(
            "insert into RE_FORM2(FORM_ID,FORM_CODE,TAB_TYPE_CODE,FORM_NAME,ORGAN_INFO,FORM_LOOK,BEGIN_DATE,"
            "END_DATE) values((select ifnull(MIN(FORM_ID),0)-1 from RE_FORM2),?,?,?,?,'{}','20070701',"
            "'20070701')",
            {formCode, tabTypeCode, formName, organInfo}) != 0)
        return failed;
    std::string formId;
    GetJsonPathValue(formId, "VALUE#!0#!0#",
                     env.queryToJson("select ifnull(MIN(FORM_ID),0) from RE_FORM2", 0, 0), 1);
    return "{\"state\":\"1\",\"form_id\":" + QuoteJsonText(formId) + "}";
}

std::string ReportdesignModifyReportTableByID(const std::string& parameter) {
    const std::string formId = ReadFormMember(parameter, "form_id");
    const std::string formCode = ReadFormMember(parameter, "form_code");
    const std::string tabTypeCode = ReadFormMember(parameter, "TAB_TYPE_CODE");
    const std::string formName = ReadFormMember(parameter, "FORM_NAME");
    const std::string organInfo = ReadFormMember(parameter, "ORGAN_INFO");
    const std::string pageText = ArrangeDesignPageText(ReadFormMember(parameter, "FORM_LOOK"));
    const std::string structure = JsonUnescapeWide(ReadFormMember(parameter, "STRU_DESC"));
    const std::string basicStructure = JsonUnescapeWide(ReadFormMember(parameter, "STRU_DESC_BASIC"));
    if (formCode.empty() || tabTypeCode.empty() || formName.empty() || organInfo.empty())
        return BuildFailureReply(kSubmitFailed);
    if (IsIdText(formId))
        if (std::string refusal = RefuseFormDesignWithoutRight(formId); !refusal.empty())
            return refusal;
    if (const std::string refusal = RefuseFormPageText(JsonUnescapeWide(pageText)); !refusal.empty())
        return BuildFailureReply(refusal);
    if (GetSysEnv().compileDB(
            "update RE_FORM2 set "
            "FORM_CODE=?,TAB_TYPE_CODE=?,FORM_NAME=?,ORGAN_INFO=?,FILE_INFO=?,STRU_DESC=? "
            ",FORM_LOOK=?,SCRIPT_CALC=?,CSS=?,SCRIPT_CHK=?,STRU_DESC_BASIC=?,CREATOR=?,LAST_MODIFY=? where "
            "FORM_ID = ?",
            {formCode, tabTypeCode, formName, organInfo, ReadFormMember(parameter, "FILE_INFO"), structure,
             pageText, ReadFormMember(parameter, "SCRIPT_CALC"), ReadFormMember(parameter, "CSS"),
             ReadFormMember(parameter, "SCRIPT_CHK"), basicStructure, ReadFormMember(parameter, "CREATOR"),
             ReadFormMember(parameter, "LAST_MODIFY"), formId}) != 0)
        return BuildFailureReply(kSubmitFailed);
    // Without its design page the designer cannot show the save: the empty reply rolls the save back.
    // The page takes its name with the commit and goes back with a failed one.
    std::string path;
    if (!GetDesignPagePath(formCode, path) ||
        !GetSysEnv().WriteFileForCommit(path, "wb", kFormPageHeader + JsonUnescapeWide(pageText)))
        return "";
    return "{\"state\":\"1\",\"url\":" + QuoteJsonText(ToPagePath(path)) + "}";
}

std::string ReportdesignFindReportTableByID(const std::string& parameter) {
    const std::string failed = BuildFailureReply(kFindFailed);
    std::string formId;
    if (!GetJsonPathValue(formId, "form_id#", parameter, 1) || !IsIdText(formId))
        return failed;
    RowList rows;
    if (!GetSysEnv().tryGetRows(
            "select "
            "FORM_ID,FORM_CODE,TAB_TYPE_CODE,FORM_NAME,BEGIN_DATE,END_DATE,FILE_INFO,ORGAN_INFO,STRU_DESC,"
            "FORM_"
            "LOOK,"
            "SCRIPT_CALC,LAST_MODIFY,CSS,SCRIPT_CHK,CREATOR from RE_FORM2 where FORM_ID=" +
                QuoteSqlText(formId),
            rows) ||
        rows.empty())
        return failed;
    const StringList& row = rows[0];
    const std::string& pageText = row[9];
    // The designer loads the page from this file, so a file that cannot be written fails the load.
    std::string path;
    if (!GetDesignPagePath(row[1], path) ||
        !GetSysEnv().WriteFileForCommit(path, "w", kFormPageHeader + JsonUnescapeWide(pageText)))
        return failed;
    const std::string url = pageText == " " ? BlankDesignPagePath() : path;
    const StringList values{formId, row[1],  row[2],  row[3],  row[4],  row[5],  row[6],         row[7],
                            row[8], row[10], row[12], row[13], row[14], row[11], ToPagePath(url)};
    std::string cells;
    for (const std::string& value : values)
        cells += (cells.empty() ? "" : ",") + QuoteJsonText(value);
    return "{\"state\":\"1\",\"field\":[\"FORM_ID\",\"FORM_CODE\",\"TAB_TYPE_CODE\",\"FORM_NAME\",\"BEGIN_"
           "DATE\","
           "\"END_DATE\",\"FILE_INFO\",\"ORGAN_INFO\",\"STRU_DESC\",\"SCRIPT_CALC\",\"CSS\",\"SCRIPT_CHK\","
           "\"CREATOR\","
           "\"LAST_MODIFY\",\"url\"],\"value\":[[" +
           cells + "]]}";
}

std::string ReportdesignFindAllReportTable() {
    return GetSysEnv().queryToJson(
        "select  "
        "FORM_ID,FORM_CODE,TAB_TYPE_CODE,FORM_NAME,ORGAN_INFO,BEGIN_DATE,END_DATE,FILE_INFO,CREATOR,LAST_"
        "MODIFY "
        "from RE_FORM2",
        0, 0);
}

std::string ReportdesignRemoveReportTableByID(const std::string& parameter) {
    const std::string formId = ReadFormMember(parameter, "FORM_ID");
    const std::string failed = BuildFailureReply("删除报表结构失败");
    if (formId.empty() || GetSysEnv().compileDB("delete from RE_FORM2 where FORM_ID=?", {formId}) != 0)
        return failed;
    return BuildSuccessReply("成功");
}

std::string ReportdesignInputRDhtmlfile(const std::string& parameter) {
    const std::string failed = BuildFailureReply(kReplyFailed);
    const std::string fileName = ReadFormMember(parameter, "filename");
    const std::string source = ReadFormMember(parameter, "url");
    std::string destination;
    if (!GetWebFilePath(kTableFormFolder, "RD_" + fileName + ".htm", destination))
        return failed;
    const std::string reply = "{\"state\":\"1\", \"url\":" + QuoteJsonText(ToPagePath(destination)) + "}";
    if (EqualsNoCaseAscii(ToPagePath(source), ToPagePath(destination)))
        return reply;
    // A source that cannot be read (no regular file, too large) leaves the design page as it is. A UTF-8
    // page is copied byte for byte; another is read as a C text in the code page, up to a zero byte.
    std::string bytes;
    if (!ReadFileBytes(source, bytes))
        return failed;
    const bool utf8 =
        IsUtf8Bytes(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    const std::string page = utf8 ? bytes : ConvertNarrowToWide(bytes.substr(0, bytes.find('\0')));
    if (const std::string refusal = RefuseFormPageText(page); !refusal.empty())
        return BuildFailureReply(refusal);
    if (!GetSysEnv().WriteFileForCommit(destination, "wb", page))
        return failed;
    return reply;
}

namespace {

// Each \" of the text becomes ", read pair by pair from the left as the page escaped it: in \\" the
// backslash pair stays and the quote ends a JSON string, so a text ending with a backslash comes back.
std::string UnescapeQuotePairs(const std::string& text) {
    std::string plain;
    plain.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            if (text[i + 1] != '"')
                plain += '\\';
            plain += text[++i];
        } else {
            plain += text[i];
        }
    }
    return plain;
}

}  // namespace

std::string ReportdesignInputRDstrufile(const std::string& parameter) {
    const std::string path = ReadFormMember(parameter, "url");
    // A missing file reads as the empty text; one that is there but cannot be read is a failure, never
    // an empty structure. A zero byte ends the text.
    std::string bytes;
    const FileReadFailure read = ReadWholeFile(path, bytes);
    if (read != FileReadFailure::kMissing && read != FileReadFailure::kNone)
        return BuildFailureReply(kReplyFailed);
    std::string text = DecodeFileText(bytes);
    // An editor's byte-order mark is no part of the structure (nor of the script's variable below).
    if (text.starts_with("\xEF\xBB\xBF"))
        text.erase(0, 3);
    // A published structure script begins with its variable: the leading characters that are any of
    // "tableDES = " go, taken as a set (a text beginning with "Stable" loses that word too).
    text.erase(0, text.find_first_not_of("tableDES ="));
    return "{\"state\":\"1\", \"value\":" + QuoteJsonText(text) + "}";
}

std::string ReportdesignOutputRDstrufile(const std::string& parameter) {
    const std::string formCode = ReadFormMember(parameter, "form_code");
    const std::string text = UnescapeQuotePairs(ReadFormMember(parameter, "stru_desc"));
    std::string path;
    if (!GetWebFilePath(kTableFormFolder, DatedFileName("", formCode, ".txt"), path) ||
        !GetSysEnv().WriteFileForCommit(path, "w", text) || GetSysEnv().ReDeleteTempPathOrFile(path, 0) != 1)
        return BuildFailureReply(kReplyFailed);
    // Offered to the user from now: it stays while the page offers it and goes at the latest with the
    // end of the program.
    CGSysEnv::HoldOfferedFile(path);
    return "{\"state\":\"1\", \"value\":\"成功\", \"url\":" + QuoteJsonText(ToPagePath(path)) + "}";
}
