// The summary section of a rule import: summary classes into the class tree, then the summary tables,
// updated in place or created in the class the page chose, their layouts pointed at their codes.

#include "db/PreorderTree.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "rulepackage/RuleImportCommon.h"
#include "rulepackage/RuleImportSteps.h"
#include "summary/SummaryTables.h"

namespace {

// Created and dropped within ImportSummaryTables. A run that fails in between can leave it behind,
// so it is also dropped before it is created.
inline constexpr const char* kLinkWorkTable = "RuleImp_Temp_SumTbl";

std::string ImportSummaryClasses(const std::string& page, const std::string& guide, std::string& report) {
    std::string text;
    StringList columns;
    RowList chosen;
    if (!GetJsonPathValue(text, "class#", page, 1) ||
        !ParseJsonTableWithoutColumns(columns, chosen, text, {"spe_code"}))
        return BuildBadParameterReply();
    if (chosen.empty())
        return BuildSuccessReply();
    AppendReportCount(report, "\n", chosen.size(), "个汇总表分类,");
    RowList package;
    ReadSectionTable(guide, "class#", package);

    RowList updates, creates;
    // Follows the package order, so a parent class listed before its sub-class is created first.
    // When the page lists a code twice, its first row counts.
    for (const StringList& g : package) {
        const StringList* c = nullptr;
        for (const StringList& row : chosen)
            if (!c && RowValue(row, 0) == RowValue(g, 1))
                c = &row;
        if (!c)
            continue;
        const ImportTarget target =
            ClassifyImportTarget(ImportFlag::Renewed, RowValue(*c, 3), RowValue(g, 1), RowValue(*c, 1));
        // A mapped class is updated under its system code. The others carry the parent code chosen
        // on the page as their last cell, read below as n[4].
        if (target.mapped)
            updates.push_back({RowValue(g, 2), RowValue(g, 5), RowValue(g, 6), target.code});
        else
            creates.push_back({target.code, RowValue(g, 2), RowValue(g, 5), RowValue(g, 6), RowValue(*c, 2)});
    }
    CDatabaseHolder& db = GetSysEnv();
    if (db.compileMulDB(
            "update SUMMARY_TABLE_CLASS set class_name=?,START_TIME=?,end_time=? where CLASS_CODE=?",
            updates) != 0)
        return BuildFailureReply("导入汇总表分类失败");
    const std::string failed = BuildFailureReply("新增汇总表分类失败");
    for (const StringList& n : creates) {
        if (!IsBareNumber(n[2]) || !IsBareNumber(n[3]))
            return failed;
        RowList parent;
        // A failed read ends the import, while a parent that is simply absent puts the class on
        // layer 1 at the end of the tree.
        if (!db.tryGetRows("select ORDER_NUM,LAYER from SUMMARY_TABLE_CLASS where CLASS_CODE=?", {n[4]},
                           parent))
            return failed;
        int position = 0, layer = 1;
        if (!parent.empty()) {
            int parentLayer = 0;
            bool parentFound = false;
            // The classes from the new position on move up by one before the insert, so that no
            // two classes share an ORDER_NUM. With position 4, old class 4 becomes 5.
            if (!TreeInsertPosition(static_cast<int>(ReadLeadingInteger(RowValue(parent[0], 0))), parentFound,
                                    parentLayer, position, "SUMMARY_TABLE_CLASS", "ORDER_NUM", "LAYER") ||
                !parentFound ||
                db.updateDB("update SUMMARY_TABLE_CLASS set ORDER_NUM = ORDER_NUM+1 where ORDER_NUM >= " +
                            std::to_string(position)) != 0)
                return failed;
            layer = parentLayer + 1;
        } else {
            std::string end;
            if (!ReadNextNumber("select ifnull(max(ORDER_NUM),0)+1 from SUMMARY_TABLE_CLASS", end))
                return failed;
            position = static_cast<int>(ReadLeadingInteger(end));
        }
        // The class_id is worked out inside the insert, as no later statement here needs it. The
        // eight bound values start at class_code.
        if (db.compileDB(
                "insert into SUMMARY_TABLE_CLASS(class_id,class_code,class_name,layer,order_num,START_TIME,"
                "end_time,spe_code,CREATOR) values ((select ifnull(max(class_id),0)+1 from "
                "SUMMARY_TABLE_CLASS),"
                "?,?,?,?,?,?,?,?)",
                {n[0], n[1], std::to_string(layer), std::to_string(position), n[2], n[3], ImportSpecCode(),
                 ImportUserId()}) != 0)
            return failed;
    }
    return BuildSuccessReply();
}

std::string ImportSummaryTables(const std::string& page, const std::string& guide, std::string& report) {
    std::string text;
    StringList columns;
    RowList chosen;
    if (!GetJsonPathValue(text, "table#", page, 1) ||
        !ParseJsonTableWithoutColumns(columns, chosen, text, {}, {"table_code"}))
        return BuildBadParameterReply();
    if (chosen.empty())
        return BuildSuccessReply();
    AppendReportCount(report, "\n", chosen.size(), "个汇总表,");
    const std::string failed = BuildFailureReply("导入汇总表失败");
    const std::string staged = StagingTable(kStagedSummaryTables);
    CDatabaseHolder& db = GetSysEnv();
    // The update binds four new values and then the code to search by, so each row must have
    // exactly five cells.
    for (const StringList& row : chosen)
        if (row.size() != 5)
            return failed;
    // The page's choices must be written first, because the delete goes by the flag they set.
    // Tables with a flag other than 0 or 1 leave the staging table, and the queries below do not
    // meet them.
    if (db.compileMulDB(" update " + staged +
                            " set table_code=?,sys_table_code=?,sys_class_code=?,impFlag=? where "
                            "table_code=?",
                        chosen) != 0 ||
        db.deleteDB("delete from " + staged + " where impFlag not in (0,1)") != 0)
        return failed;

    // Layouts written onto a system code name that code as their base.
    RowList renamed;
    if (!db.tryGetRows(
            "select table_code,sys_table_code,style from " + staged + " where impFlag=1 or " +
                ImportTargetConditionSql(ImportFlag::ImpFlag, "sys_table_code", ImportTargetKind::Mapped),
            renamed))
        return failed;
    RowList styles;
    // The layouts are corrected in the staging table before the update and the insert below read
    // them from there, so both store the corrected text.
    for (const StringList& row : renamed) {
        std::string style = row[2];
        SetStyleTabNum(style, row[0], row[1]);
        styles.push_back({style, row[0]});
    }
    if (db.compileMulDB("update " + staged + " set style=? where table_code=?", styles) != 0)
        return failed;

    const std::string now = NowMsText();
    const std::string user = ImportUserId();
    RowList mapped;
    // The selected columns stand in the order of the update's marks, with the system code last, so
    // the rows are passed on unchanged.
    if (!db.tryGetRows(
            "select table_name,start_time,end_time,style,sys_table_code from " + staged + " where " +
                ImportTargetConditionSql(ImportFlag::ImpFlag, "sys_table_code", ImportTargetKind::Mapped),
            mapped) ||
        db.compileMulDB(
            "update SUMMARY_TABLE set table_name=?,start_time=?,end_time=?,style=? where table_code=?",
            mapped) != 0)
        return failed;

    RowList links;
    ReadSectionTable(guide, "class_table#", links);
    // The existing tables are already updated here. Without links no new table is created, and
    // that still counts as success.
    if (links.empty())
        return BuildSuccessReply();
    if (!db.dropTable(std::string("drop table if exists ") + kLinkWorkTable) ||
        !db.createTable(std::string("create table ") + kLinkWorkTable + "(TABLE_ID, ORDER_NUM INTEGER)"))
        return failed;
    // Multi-row inserts of at most 250 links each.
    for (std::size_t first = 0; first < links.size(); first += 250) {
        std::string select;
        RowList batch;
        StringList values;
        for (std::size_t i = first; i < links.size() && i < first + 250; ++i) {
            // Two links give " select ?,? union all select ?,?", with the values added in the same
            // order.
            select += std::string(select.empty() ? "" : " union all") + " select ?,?";
            values.push_back(RowValue(links[i], 1));
            values.push_back(RowValue(links[i], 2));
        }
        if (db.compileDB(std::string("insert into ") + kLinkWorkTable + "(TABLE_ID, ORDER_NUM)" + select,
                         values) != 0)
            return failed;
    }

    // One table per package table, at its first link, in the class the page chose.
    RowList created;
    // Grouping by TABLE_ID keeps a table with several links from being created more than once. The
    // order is compared as a number, so 9 comes before 10. Both ids are cast to text because
    // SQLite does not treat the number 5 and the text '5' as equal without a conversion. A table
    // without a link, or whose chosen class does not exist, yields no row.
    if (!db.tryGetRows(
            "select " + ImportTargetCodeSql(ImportFlag::ImpFlag, "T1.table_code", "T1.sys_table_code") +
                ",T1.table_name,T1.start_time,T1.end_time,T1.style,T2.class_id from " + staged +
                " T1, SUMMARY_TABLE_CLASS T2, (select TABLE_ID, min(cast(ORDER_NUM as integer)) as ORDER_NUM "
                "from " +
                kLinkWorkTable + " group by TABLE_ID) B where " +
                ImportTargetConditionSql(ImportFlag::ImpFlag, "T1.sys_table_code", ImportTargetKind::New) +
                " and T1.sys_class_code=T2.class_code and cast(T1.TABLE_ID as text)=cast(B.TABLE_ID as text) "
                "order by B.ORDER_NUM",
            created))
        return failed;
    for (const StringList& row : created) {
        if (!IsBareNumber(row[2]) || !IsBareNumber(row[3]))
            return failed;
        std::string id;
        // Read for each table after the insert before it, and kept because the class link needs
        // the same id.
        if (!ReadNextNumber("select ifnull(max(table_id),0)+1 from SUMMARY_TABLE", id))
            return failed;
        if (db.compileDB(
                "insert into SUMMARY_TABLE(table_id,table_code,table_name,start_time,end_time,style,CREATOR,"
                "CREATE_TIME,COMPILE_STATE) values(?,?,?,?,?,?,?,?,0) ",
                {id, row[0], row[1], row[2], row[3], row[4], user, now}) != 0 ||
            db.compileDB("insert into RL_SUMMARY_TABLE_CLASS(TABLE_ID,CLASS_ID,ORDER_NUM) values(?,?,(select "
                         "ifnull(max(ORDER_NUM),0)+1 from RL_SUMMARY_TABLE_CLASS))",
                         {id, row[5]}) != 0)
            return failed;
    }
    if (!db.dropTable(std::string("drop table if exists ") + kLinkWorkTable))
        return failed;
    return BuildSuccessReply();
}

}  // namespace

std::string ImportSummarySection(const std::string& page, const std::string& guide, std::string& report) {
    if (page == "{}")
        return BuildSuccessReply();
    // Classes come before tables because a new table is joined to its class by code in
    // SUMMARY_TABLE_CLASS. A table placed in a class from the same package would otherwise not be
    // found and so not be created.
    const std::string answer = ImportSummaryClasses(page, guide, report);
    if (!IsStepSuccess(answer))
        return answer;
    return ImportSummaryTables(page, guide, report);
}
