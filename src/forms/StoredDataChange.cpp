/*
 * Works out what a form's new design changes for stored cells and rewrites the DA_ cell tables to
 * match. The finders turn differences between the published and design tables into records, while
 * the query builders only return SELECT texts that the row-code executors embed and the database
 * evaluates later. Both kinds therefore need the two designs still different when they are used.
 * The executors walk every partition and build one statement per table, and the first failure ends
 * the walk.
 */
#include "forms/StoredDataChange.h"

#include <cctype>

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/DesignLinks.h"
#include "json/JsonReply.h"
#include "periods/ReportSelection.h"
#include "periods/StorePartitions.h"
#include "util/AsciiText.h"
#include "util/Text.h"

namespace {

// Both finders answer with this text too, so a failed read of the designs and a failed copy look
// alike to the caller.
constexpr const char* kCopyFailed = "转移存储数据失败";
constexpr const char* kDeleteFailed = "删除存储数据失败：表结构发生变化，请先删除数据后再进行此操作!";

// The cell table of a partition and data type; the empty text when either cannot name one.
std::string CellTable(const std::string& code, const std::string& type) {
    // Partition "12" with type "CCHAR" gives "DA_12_CCHAR". Both parts go into the SQL unquoted,
    // which is why they are checked here; callers must treat the empty result as a failure.
    return IsIntegerText(code) && IsDataTypeName(type) ? "DA_" + code + "_" + type : std::string();
}

// The condition on the cells of a record's indicator: YID for a column indicator, XID otherwise.
std::string AxisCondition(const StringList& record) {
    // A record starting "305", "7", "1" gives "YID=305"; with "2" as the third text it gives
    // "XID=305". The id is pasted unquoted, so ExecuteForRecords checks it before any builder
    // runs.
    return (record[2] == "1" ? "YID=" : "XID=") + record[0];
}

// The stored description of the form in a table (`found` false when it has no row there); false when
// the read fails.
bool ReadStructure(const std::string& table, const std::string& formId, std::string& structure, bool& found) {
    return GetSysEnv().tryGetFirstCell(
        "select stru_desc from " + table + " where form_id=" + QuoteSqlText(formId), structure, found);
}

// The other forms of the form's table type, as a SELECT text.
std::string OtherFormsQuery(const std::string& form) {
    // `form` must already be a quoted SQL literal, as it is pasted in twice. Only RE_FORM is read,
    // so a form without a published row there yields no other forms.
    return "select FORM_ID from RE_FORM where TAB_TYPE_CODE in (select TAB_TYPE_CODE from RE_FORM where "
           "FORM_ID=" +
           form + ") and FORM_ID<>" + form + " ";
}

// Runs the statement of each partition and record; the ids of a record are integers.
template <typename Build>
std::string ExecuteForRecords(const StringList& partitions, const RowList& records, const char* failure,
                              Build build) {
    // With no partitions or no records nothing is run and the answer is success. Statements that
    // ran before a failure are not taken back here.
    for (const std::string& code : partitions) {
        for (const StringList& record : records) {
            // The indicator id and SID are joined into the statements without quotes, so a
            // non-integer ends the run before `build` sees the record.
            if (!IsIntegerText(record[0]) || !IsIntegerText(record[1]))
                return BuildFailureReply(failure);
            for (const std::string& statement : build(code, record)) {
                // An empty statement is the builder's sign that a cell table could not be named.
                // It counts as a failure, not as a step to skip, since skipping would leave cells
                // out of line with the design.
                if (statement.empty() || GetSysEnv().updateDB(statement) != 0)
                    return BuildFailureReply(failure);
            }
        }
    }
    return BuildSuccessReply();
}

// One row-code statement per partition; `build` gets the cell table of type CCHAR and the partition's
// report list of the table type.
template <typename Build>
std::string ExecuteForPartitions(const std::string& tabTypeId, const StringList& partitions,
                                 const char* failure, Build build) {
    for (const std::string& code : partitions) {
        const std::string table = CellTable(code, "CCHAR");
        // The order of the tests matters: CellTable has already refused a non-integer code, and
        // the type id is checked before both are pasted unquoted into the RI_ query.
        if (table.empty() || !IsIdText(tabTypeId) ||
            GetSysEnv().updateDB(
                build(table, "select VID from RI_" + code + " where TAB_TYPE_ID=" + tabTypeId)) != 0)
            return BuildFailureReply(failure);
    }
    return BuildSuccessReply();
}

}  // namespace

bool IsDataTypeName(const std::string& type) {
    if (type.empty())
        return false;
    // The cast keeps bytes above 127 from reaching isalnum as negative values, for which its
    // behaviour is undefined.
    for (char c : type)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return true;
}

// The result is meant for the `reportIndexQuery` argument of CopyCellsToNewType and
// DeleteIndicatorCells, which wrap it as a subquery and filter it on CODE.
std::string BuildTabTypeIndexQuery(const std::string& tabTypeId) {
    // Any field list but VID alone carries the partition CODE the executors select by.
    return BuildReportIndexQuery(tabTypeId, "", "", "", 0, "", "VID,RPT_CODE", 0);
}

// A failed read in the finders fails them: read as "no record", the stored cells would keep the old
// design.
std::string FindChangedColumnTypes(RowList& records, const std::string& formId) {
    std::string published, design;
    bool publishedFound = false, designFound = false;
    // The design is read only when a published row exists. For a form never published,
    // `designFound` stays false and the finder ends below with success and no records.
    if (!ReadStructure("RE_FORM", formId, published, publishedFound) ||
        (publishedFound && !ReadStructure("RE_FORM2", formId, design, designFound)))
        return BuildFailureReply(kCopyFailed);
    if (!publishedFound || !designFound)
        return BuildSuccessReply();
    const Json::Value publishedNorm = ReadStructureSection(published, "Norm");
    const Json::Value designNorm = ReadStructureSection(design, "Norm");
    const std::string form = QuoteSqlText(formId);
    RowList links;
    // Links are paired by SID and INDICATOR_ID alone, so an indicator whose set or code was
    // renamed still pairs up. That is why both designs' codes are selected: columns 3 and 4 from
    // the design, 5 and 6 from the published form.
    if (!GetSysEnv().tryGetRows(
            "select "
            "T2.SID,T2.XY_FLAG,T2.INDICATOR_ID,T2.ISET_CODE,T2.INDICATOR_CODE,T1.ISET_CODE,T1.INDICATOR_"
            "CODE "
            "from RL_FORM_INDICATOR2 T2, RL_FORM_INDICATOR T1 where T2.FORM_ID=" +
                form + " and T1.FORM_ID=" + form +
                " and T2.SID=T1.SID and T2.XY_FLAG=1 and T1.XY_FLAG=1 and T2.INDICATOR_ID=T1.INDICATOR_ID",
            links))
        return BuildFailureReply(kCopyFailed);
    for (const StringList& row : links) {
        const std::string oldType = GetNormIndicatorType(publishedNorm, row[5], row[6]);
        const std::string newType = GetNormIndicatorType(designNorm, row[3], row[4]);
        // A rename that keeps the type adds nothing. A link row "7", "1", "305" is reordered to
        // start "305", "7", "1", as AxisCondition and the executors read it. If just one of the
        // types is empty, the record is still added and CopyCellsToNewType then fails on it.
        if (oldType != newType)
            records.push_back({row[2], row[0], row[1], oldType, newType});
    }
    return BuildSuccessReply();
}

std::string FindRemovedIndicators(RowList& records, const std::string& formId) {
    std::string published;
    bool found = false;
    if (!ReadStructure("RE_FORM", formId, published, found))
        return BuildFailureReply(kCopyFailed);
    if (!found)
        return BuildSuccessReply();
    const Json::Value norm = ReadStructureSection(published, "Norm");
    const std::string form = QuoteSqlText(formId);
    RowList removed;
    // The first "not exists" keeps links the design has dropped; the second spares those another
    // published form of the type still has, because the forms share the cells. If SID 7 with
    // indicator 305 is dropped here but linked in a sibling form, no record results and its cells
    // stay.
    if (!GetSysEnv().tryGetRows(
            "select SID,XY_FLAG,INDICATOR_ID,INDICATOR_CODE,ISET_CODE from RL_FORM_INDICATOR T where "
            "FORM_ID=" +
                form + " and not exists ( select 1 from RL_FORM_INDICATOR2 where FORM_ID=" + form +
                " and SID=T.SID and XY_FLAG=T.XY_FLAG and INDICATOR_ID=T.INDICATOR_ID ) and not exists ( "
                "select 1 from RL_FORM_INDICATOR where FORM_ID in (" +
                OtherFormsQuery(form) +
                ") and SID=T.SID and XY_FLAG=T.XY_FLAG and INDICATOR_ID=T.INDICATOR_ID )",
            removed))
        return BuildFailureReply(kCopyFailed);
    // The query selects the code before the set, so row[4] and row[3] are swapped to give the
    // lookup the set first.
    for (const StringList& row : removed)
        records.push_back({row[2], row[0], row[1], GetNormIndicatorType(norm, row[4], row[3])});
    return BuildSuccessReply();
}

std::string BuildChangedRowCodeQuery(const std::string& formId) {
    const std::string form = QuoteSqlText(formId);
    // Takes only row links (XY_FLAG 2) present in both designs. A link whose code goes from "A1"
    // to "A2" is returned with "A2"; one with a NULL code on either side is not, since the
    // comparison is then not true.
    return "select R2.SID as SID,R2.INDICATOR_ID as INDICATOR_ID,R2.INDICATOR_CODE as NEW_INDICATOR_CODE "
           "from (select "
           "SID,INDICATOR_ID,INDICATOR_CODE from RL_FORM_INDICATOR2 where FORM_ID=" +
           form +
           " and XY_FLAG=2) R2, (select SID,INDICATOR_ID,INDICATOR_CODE from RL_FORM_INDICATOR where "
           "FORM_ID=" +
           form +
           " and XY_FLAG=2) R1 where R2.SID=R1.SID and R2.INDICATOR_ID=R1.INDICATOR_ID and "
           "R2.INDICATOR_CODE<>R1.INDICATOR_CODE";
}

std::string BuildRemovedRowIndicatorQuery(const std::string& formId) {
    const std::string form = QuoteSqlText(formId);
    // Applies the same two exclusions as FindRemovedIndicators, limited to row links and left as
    // text for DeleteRowCodeCells to embed.
    return "select SID,INDICATOR_ID from RL_FORM_INDICATOR T where FORM_ID=" + form +
           " and XY_FLAG=2 and not exists ( select 1 from RL_FORM_INDICATOR2 where FORM_ID=" + form +
           " and XY_FLAG=2 and SID=T.SID and INDICATOR_ID=T.INDICATOR_ID ) and not exists ( select 1 from "
           "RL_FORM_INDICATOR where FORM_ID in (" +
           OtherFormsQuery(form) + ") and XY_FLAG=2 and SID=T.SID and INDICATOR_ID=T.INDICATOR_ID )";
}

std::string CopyCellsToNewType(const std::string& reportIndexQuery, const StringList& partitions,
                               const RowList& records) {
    return ExecuteForRecords(
        partitions, records, kCopyFailed, [&](const std::string& code, const StringList& record) {
            // Needs the five-text records of FindChangedColumnTypes; a removal record has no fifth
            // text to read.
            const std::string target = CellTable(code, record[4]);
            const std::string source = CellTable(code, record[3]);
            if (target.empty() || source.empty())
                return StringList{""};
            // For partition 12, old type A and new type B, rows go from DA_12_A into DA_12_B. The
            // source rows stay, so any deletion of the old cells must come after this copy.
            return StringList{
                "insert into " + target + "(VID,SID,XID,YID,VAL) select VID,SID,XID,YID,VAL from " + source +
                " where SID=" + record[1] + " and " + AxisCondition(record) +
                "  and VID in ( select VID from (" + reportIndexQuery + ") where CODE=" + code + " )"};
        });
}

std::string DeleteIndicatorCells(const std::string& tabTypeId, const std::string& reportIndexQuery,
                                 const StringList& partitions, const RowList& records) {
    StringList types;
    // The type list is read before the first delete, so a failed read leaves the cells untouched.
    if (!GetTabTypeFieldTypes(tabTypeId, types))
        return BuildFailureReply(kDeleteFailed);
    return ExecuteForRecords(
        partitions, records, kDeleteFailed, [&](const std::string& code, const StringList& record) {
            StringList tables;
            // A column indicator's cells are sought in the table of its own type. A row indicator
            // crosses columns of different types, so each type's table is visited: types A and B
            // in partition 12 give deletes on DA_12_A and DA_12_B.
            if (record[2] == "1") {
                tables.push_back(CellTable(code, record[3]));
            } else {
                for (const std::string& type : types)
                    tables.push_back(CellTable(code, type));
            }
            StringList statements;
            for (const std::string& table : tables)
                statements.push_back(table.empty()
                                         ? ""
                                         : "delete from " + table + " where SID=" + record[1] + " and " +
                                               AxisCondition(record) + "  and VID in ( select VID from (" +
                                               reportIndexQuery + ") where CODE=" + code + " )");
            return statements;
        });
}

std::string UpdateRowCodeCells(const std::string& tabTypeId, const std::string& changedCodeQuery,
                               const StringList& partitions) {
    return ExecuteForPartitions(
        tabTypeId, partitions, "修改存放主栏指标编码的存储数据失败",
        [&](const std::string& table, const std::string& reports) {
            // The cell with YID 0 holds the row's code, found by SID and XID. The changed-code
            // query appears twice on purpose: without the "exists" test, cells of unchanged rows
            // would be set to NULL. It must give at most one new code per SID and indicator, or
            // the subquery fails.
            return "update " + table + " set VAL= (select NEW_INDICATOR_CODE from (" + changedCodeQuery +
                   ") where SID=" + table + ".SID and INDICATOR_ID=" + table +
                   ".XID) where YID=0 and VID in (" + reports + ") and exists (select 1 from (" +
                   changedCodeQuery + ") where SID=" + table + ".SID and INDICATOR_ID=" + table + ".XID)";
        });
}

std::string DeleteRowCodeCells(const std::string& tabTypeId, const std::string& removedRowQuery,
                               const StringList& partitions) {
    return ExecuteForPartitions(tabTypeId, partitions, "删除存放主栏指标编码的存储数据失败",
                                [&](const std::string& table, const std::string& reports) {
                                    // Only the code cells (YID 0) are removed here; the row's
                                    // value cells are the business of DeleteIndicatorCells.
                                    return "delete from " + table + " where YID=0 and VID in (" + reports +
                                           ") and exists (select 1 from (" + removedRowQuery +
                                           ") where SID=" + table + ".SID and INDICATOR_ID=" + table +
                                           ".XID)";
                                });
}
