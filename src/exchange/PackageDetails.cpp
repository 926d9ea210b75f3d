#include "exchange/PackageDetails.h"

#include "db/DelimitedText.h"
#include "exchange/PackageContents.h"
#include "exchange/RuleTransferFiles.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"
#include "util/Files.h"
#include "util/JsonText.h"

namespace {

// The first row whose first item is the code, without regard to case, with at least `items` items.
const StringList* FindRow(const RowList& rows, const std::string& code, size_t items) {
    for (const auto& row : rows)
        if (row.size() >= items && EqualsNoCaseAscii(row[0], code))
            return &row;
    return nullptr;
}

// The content of a form's long-text file: item 1 the look, item 2 the structure description (empty
// when the package has none). False when a file of the package is there but cannot be read whole.
[[nodiscard]] bool ReadPackageFormClob(const std::string& parameter, size_t item, std::string& text) {
    text.clear();
    std::string folder, guide;
    RowList rows;
    if (!LoadUnzippedRuleIndex(parameter, folder, guide) || !ReadPackageFormClobList(guide, folder, rows))
        return false;
    const StringList* row = FindRow(rows, ReadParameterText(parameter, "form_code"), item + 1);
    return !row || ReadPackageText(PackageFilePath(folder, (*row)[item]), text);
}

}  // namespace

std::string RuleTransferGetFormlook(const std::string& parameter) {
    std::string text;
    if (!ReadPackageFormClob(parameter, 1, text))
        return BuildFailureReply(kReplyFileUnreadable);
    return BuildSuccessReply(text);
}

std::string RuleTransferGetFormStru(const std::string& parameter) {
    std::string text;
    if (!ReadPackageFormClob(parameter, 2, text))
        return BuildFailureReply(kReplyFileUnreadable);
    return BuildSuccessReplyJson(text.empty() ? "{}" : EmbedJsonText(text));
}

std::string RuleTransferGetIsetInfo(const std::string& parameter) {
    std::string folder, guide;
    if (!LoadUnzippedRuleIndex(parameter, folder, guide))
        return BuildFailureReply(kReplyFileUnreadable);
    const std::string setCode = ReadParameterText(parameter, "iset_code");
    const std::string missing =
        BuildFailureReply(std::string(IsSideA(parameter) ? "源" : "目标") + "制度包中缺少指标集" + setCode);

    const std::string section = ReadJsonPathText(guide, "indicator#");
    const std::string indexFile = ReadJsonPathText(section, "indexFile#");
    if (indexFile.empty())
        return missing;
    std::string index, structure;
    if (!ReadPackageText(PackageFilePath(folder, indexFile), index))
        return BuildFailureReply(kReplyFileUnreadable);

    RowList clobs;
    ParseJsonRows(clobs, ReadJsonPathText(index, "clobFile#"));
    const StringList* clob = FindRow(clobs, setCode, 2);
    if (clob && !ReadPackageText(PackageFilePath(folder, (*clob)[1]), structure))
        return BuildFailureReply(kReplyFileUnreadable);
    if (structure.empty())
        return missing;

    std::string rows;
    const std::string dataFile = ReadJsonPathText(index, "dataFile#");
    const std::string columns = ReadJsonPathText(index, "inx#");
    if (!dataFile.empty() && !columns.empty()) {
        const std::string path = PackageFilePath(folder, dataFile);
        if (path.empty())
            return missing;
        const int count = CountFields(columns, ",");
        std::string message;
        rows = ReadDelimitedFile(path, "\t", count, setCode + "\t", {count - 1}, true, message);
        if (!message.empty())
            return BuildFailureReply(message);
    }

    std::string description;
    StringList setColumns;
    RowList sets;
    if (ParseJsonTable(setColumns, sets, ReadJsonPathText(section, "iset_codes#")))
        if (const StringList* set = FindRow(sets, setCode, 4))
            description = "指标集编码：" + setCode + " 指标集名称：" + (*set)[1] + " 版本：" + (*set)[3];
    return "{\"state\":\"1\",\"value\":[" + rows + "],\"struct_desc\":" + EmbedJsonText(structure) +
           ",\"text\":" + QuoteJsonText(description) + "}";
}
