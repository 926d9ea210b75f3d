// The template and saved-query sections of a rule import: chosen templates into EX_MODEL and chosen
// saved queries into the current user's QUERY_FORMULA_LOGIN, read from the unzipped package's files.

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "rulepackage/RuleImportCommon.h"
#include "rulepackage/RuleImportSteps.h"
#include "rulepackage/RulePackageFiles.h"

namespace {

// The rows of an index file's "clobFile"; false when the file, the member or its rows cannot be read.
bool ReadIndexEntries(const std::string& indexName, RowList& entries) {
    std::string index, list;
    // An empty "clobFile" value counts as a failure here, so callers never go on with an index
    // that lists nothing to parse.
    if (!IsStepSuccess(ReadPackageFile(indexName, index)) || !GetJsonPathValue(list, "clobFile#", index, 1) ||
        list.empty())
        return false;
    return ParseJsonRows(entries, list);
}

// Stores one template. The first row under "value" gives name, code, type and business type in
// columns 0 to 3, and the content sits under a member named after the code itself, so the header
// has to be read before the content can be found. Later rows are ignored.
bool ImportModelFile(const std::string& fileName) {
    std::string file, header;
    RowList rows;
    if (!IsStepSuccess(ReadPackageFile(fileName, file)) || !GetJsonPathValue(header, "value#", file, 1) ||
        header.empty() || !ParseJsonRows(rows, header) || rows.empty())
        return false;
    const std::string name = RowValue(rows[0], 0), code = RowValue(rows[0], 1), type = RowValue(rows[0], 2),
                      business = RowValue(rows[0], 3);
    std::string content;
    // The code becomes a path step: code M1 reads "M1#". A '#' inside it would split into further
    // steps and look up another member, so such a code is refused, as is an empty one.
    if (code.empty() || code.find('#') != std::string::npos ||
        !GetJsonPathValue(content, code + "#", file, 1))
        return false;
    CDatabaseHolder& db = GetSysEnv();
    const std::string speciality = ImportSpecCode();
    // The count and the update share this condition, so the row that was found is the row that
    // changes. Its values are quoted into the text, leaving the ? marks of the update to name and
    // content alone.
    const std::string key =
        " where MODEL_CODE=" + QuoteSqlText(code) + " and MODEL_TYPE=" + QuoteSqlText(type) +
        " and BUSI_TYPE=" + QuoteSqlText(business) + " and SPE_CODE=" + QuoteSqlText(speciality);
    // The update stays with the template of this type and business type: another kind of template of
    // the same code is left as it is. A failed count must not add a second template of the code.
    bool absent = false;
    if (!db.tryIsCountZero("select count(*) as count from EX_MODEL" + key, absent))
        return false;
    if (!absent)
        return db.compileDB("update EX_MODEL set MODEL_NAME=?,MODEL_CONTENT=?" + key, {name, content}) == 0;
    // The new id is the highest MODEL_ID plus one: 42 after 41, and 1 in an empty table, where MAX
    // gives null. The seven bound values follow the column order after MODEL_ID.
    return db.compileDB(
               "insert into "
               "EX_MODEL(MODEL_ID,USR_ID,MODEL_CODE,MODEL_NAME,MODEL_CONTENT,MODEL_TYPE,BUSI_TYPE,"
               "SPE_CODE) values((select ifnull(MAX(MODEL_ID),0)+1 from EX_MODEL),?,?,?,?,?,?,?)",
               {ImportUserId(), code, name, content, type, business, speciality}) == 0;
}

// Stores one saved query for the current user and speciality, by update when the number and type
// already exist there, else by insert.
bool ImportQueryFile(const std::string& number, const std::string& type, const std::string& originName,
                     const std::string& compileName) {
    std::string origin, compiled;
    // Both texts are read before the database is touched, so a row never gets a new original
    // formula beside an old compiled one.
    if (!IsStepSuccess(ReadPackageFile(originName, origin)) ||
        !IsStepSuccess(ReadPackageFile(compileName, compiled)))
        return false;
    CDatabaseHolder& db = GetSysEnv();
    const std::string user = ImportUserId(), speciality = ImportSpecCode();
    const std::string key =
        " where USER_ID=" + QuoteSqlText(user) + " and FORMULA_NUM=" + QuoteSqlText(number) +
        " and FORMULA_TYPE=" + QuoteSqlText(type) + " and SPE_CODE=" + QuoteSqlText(speciality);
    bool absent = false;
    // A count that fails ends the import of this query; taking it for "absent" could add a second
    // row for the same key.
    if (!db.tryIsCountZero("select count(*) as count from QUERY_FORMULA_LOGIN" + key, absent))
        return false;
    if (!absent)
        return db.compileDB("update QUERY_FORMULA_LOGIN set ORIGIN_FORMULA=?,COMPILE_FORMULA=?" + key,
                            {origin, compiled}) == 0;
    // The description is needed only for a new row, since an update leaves FORMULA_DESC as it is.
    // An original formula without "formula_desc" therefore fails an insert but not an update.
    std::string description;
    if (!GetJsonPathValue(description, "formula_desc#", origin, 1))
        return false;
    return db.compileDB(
               "insert into QUERY_FORMULA_LOGIN "
               "(USER_ID,FORMULA_NUM,FORMULA_TYPE,FORMULA_DESC,ORIGIN_FORMULA,"
               "COMPILE_FORMULA,EXEC_MSG,EXEC_TIME,SPE_CODE) values (?,?,?,?,?,?,?,?,?)",
               {user, number, type, description, origin, compiled, type, NowMsText(), speciality}) == 0;
}

// The rows of a page list ("<member>#value#"); false when the member is missing or does not parse.
bool ReadChosenList(const std::string& page, const std::string& member, std::string& text) {
    // The text comes back unparsed; callers check its length first and pass it to ParseJsonRows
    // later.
    return GetJsonPathValue(text, member + "#value#", page, 1);
}

}  // namespace

// The guide only decides whether the section runs at all; its content is not used further. On a
// failure the report may already hold the count of the exported templates.
std::string ImportModelSection(const std::string& page, const std::string& guide, std::string& report) {
    if (page == "{}" || guide == "{}" || guide.empty())
        return BuildSuccessReply();
    const std::string failed = BuildFailureReply("导入模板失败!");
    std::string exportText, importText;
    if (!ReadChosenList(page, "s_export", exportText) || !ReadChosenList(page, "s_import", importText))
        return failed;
    // An empty list "[]" is two characters long, so with nothing chosen in either list the section
    // succeeds without needing the index file.
    if (exportText.size() <= 2 && importText.size() <= 2)
        return BuildSuccessReply();
    RowList entries, exports, imports;
    if (!ReadIndexEntries("Index_Model.txt", entries) || !ParseJsonRows(exports, exportText))
        return failed;
    // Matches column 0 of a chosen row against index entries of the given type whose column 2 is
    // "1"; column 3 names the file. A chosen row without a match is passed over and does not fail
    // the import.
    const auto importKind = [&](const RowList& chosen, const char* type) {
        for (const StringList& row : chosen)
            for (const StringList& entry : entries)
                if (RowValue(entry, 0) == RowValue(row, 0) && RowValue(entry, 1) == type &&
                    RowValue(entry, 2) == "1") {
                    // A file name shorter than two characters means there is nothing to read, and
                    // the row still counts as handled.
                    if (RowValue(entry, 3).size() >= 2 && !ImportModelFile(RowValue(entry, 3)))
                        return false;
                    // Only the first matching entry is used, so a duplicate in the index does not
                    // import the template twice.
                    break;
                }
        return true;
    };
    if (!importKind(exports, "2"))
        return failed;
    // This counts the chosen rows, including those that matched no entry.
    if (!exports.empty())
        AppendReportCount(report, "", exports.size(), "个导出模板,");
    if (!ParseJsonRows(imports, importText) || !importKind(imports, "1"))
        return failed;
    if (!imports.empty())
        AppendReportCount(report, "", imports.size(), "个导入模板");
    // With exports chosen but no imports, the text ends in the comma added after the export count;
    // it is cut here.
    report = TrimTrailingCommas(report);
    return BuildSuccessReply();
}

std::string ImportQuerySection(const std::string& page, const std::string& guide, std::string& report) {
    if (page == "{}" || guide == "{}" || guide.empty())
        return BuildSuccessReply();
    const std::string failed = BuildFailureReply("导入查询模板失败!");
    std::string dataText, sqlText;
    if (!ReadChosenList(page, "dataquery", dataText) || !ReadChosenList(page, "sqlquery", sqlText))
        return failed;
    if (dataText.size() <= 2 && sqlText.size() <= 2)
        return BuildSuccessReply();
    std::string packageIndex, indexName;
    RowList entries, dataRows, sqlRows;
    // Unlike the templates, the queries have no fixed index name: the package index gives it under
    // "query", and only then can the entries be read.
    if (!IsStepSuccess(ReadPackageFile("reportruleExp_index.txt", packageIndex)) ||
        !GetJsonPathValue(indexName, "query#indexFile#", packageIndex, 1) || indexName.empty() ||
        !ReadIndexEntries(indexName, entries) || !ParseJsonRows(dataRows, dataText))
        return failed;
    // The columns differ from the template index: 1 is the number, 2 the type, 6 the original
    // formula's file and 7 the compiled one's. A chosen "12" of type "3" takes the first entry
    // with "3" in column 2 and "12" in column 1.
    const auto importKind = [&](const RowList& chosen, const char* type) {
        for (const StringList& row : chosen)
            for (const StringList& entry : entries)
                if (RowValue(entry, 2) == type && RowValue(entry, 1) == RowValue(row, 0)) {
                    if (!ImportQueryFile(RowValue(entry, 1), type, RowValue(entry, 6), RowValue(entry, 7)))
                        return false;
                    break;
                }
        return true;
    };
    // The order matters: the "dataquery" rows are stored as type "3" before the "sqlquery" list is
    // even parsed, then stored as type "2".
    if (!importKind(dataRows, "3") || !ParseJsonRows(sqlRows, sqlText) || !importKind(sqlRows, "2"))
        return failed;
    // Both kinds share one figure: two data queries and one SQL query are reported as 3.
    if (!dataRows.empty() || !sqlRows.empty())
        AppendReportCount(report, "", dataRows.size() + sqlRows.size(), "个查询模板");
    report = TrimTrailingCommas(report);
    return BuildSuccessReply();
}
