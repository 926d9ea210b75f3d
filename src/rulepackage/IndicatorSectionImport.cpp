// The indicator section of a rule import: indicator systems into the IN_ISYS tree, indicator sets
// either as new live sets or through an editable copy submitted over the mapped set.

#include "db/PreorderTree.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "indicators/SetSubmission.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "rulepackage/RuleImportCommon.h"
#include "rulepackage/RuleImportSteps.h"

namespace {

// The first page row naming the package code, or nullptr.
const StringList* FindPageRow(const RowList& page, const std::string& code) {
    // The result points into the caller's table, so it is valid only while that table lives and is
    // not changed.
    for (const StringList& row : page)
        if (RowValue(row, 0) == code)
            return &row;
    return nullptr;
}

}  // namespace

// Systems go first because a new set is linked to a system by code in RL_ISET_ISYS, and that
// system may come from the same package. If the systems fail, the sets are not started.
std::string ImportIndicatorSection(const std::string& page, const std::string& guide, std::string& report) {
    if (page == "{}")
        return BuildSuccessReply();
    const std::string answer = ImportIsys(page, guide, report);
    if (!IsStepSuccess(answer))
        return answer;
    return ImportIsets(page, guide, report);
}

// The page says which systems to take and where they go, the guide carries their data. Page
// columns used: 0 the package code, 1 and 3 the input for choosing the target, 2 the parent for a
// new system.
std::string ImportIsys(const std::string& page, const std::string& guide, std::string& report) {
    RowList chosen;
    if (!ReadSectionTable(page, "isys#", chosen))
        return BuildBadParameterReply();
    if (chosen.empty())
        return BuildSuccessReply();
    AppendReportCount(report, "\n", chosen.size(), "个指标体系,");
    RowList package;
    ReadSectionTable(guide, "isys#", package);

    RowList updates, inserts;
    // Walking the package rather than the page keeps the package's order in inserts. A new system
    // can therefore serve as parent for those that follow it, as its row is in IN_ISYS by then.
    for (const StringList& p : package) {
        const StringList* c = FindPageRow(chosen, RowValue(p, 0));
        if (!c)
            continue;
        const ImportTarget target =
            ClassifyImportTarget(ImportFlag::Renewed, RowValue(*c, 3), RowValue(p, 0), RowValue(*c, 1));
        if (target.mapped) {
            // Values in the order of the update's placeholders, with the code last for the where
            // clause. The system keeps its place in the tree: ORDER_NUM and LAYER are not updated.
            updates.push_back({RowValue(p, 1), RowValue(p, 4), RowValue(p, 5), RowValue(p, 6), RowValue(p, 7),
                               RowValue(p, 8), target.code});
        } else {
            StringList row = p;
            // Fixes the row at nine cells, padding a short one and cutting a long one, so that the
            // parent appended next is always at index 9 and the indexes read later exist.
            row.resize(9);
            row[0] = target.code;
            row.push_back(RowValue(*c, 2));
            inserts.push_back(row);
        }
    }

    CDatabaseHolder& db = GetSysEnv();
    const std::string now = NowMsText();
    if (db.compileMulDB(
            "update IN_ISYS set isys_name=?,isys_type=?, isys_vsn=?,if_public=?,begin_date=?,end_date=?,"
            "MODIFY_TIME=" +
                now + " where isys_code=?",
            updates) != 0)
        return BuildFailureReply("导入指标体系失败");

    const std::string user = ImportUserId();
    const std::string failed = BuildFailureReply("新增指标体系失败");
    for (const StringList& n : inserts) {
        // isys_type, if_public and the dates stand bare in the statement: numbers only.
        if (!IsBareNumber(n[4]) || !IsBareNumber(n[6]) || !IsBareNumber(n[7]) || !IsBareNumber(n[8]))
            return failed;
        const std::string& parent = n[9];
        // A parent that cannot be read must not make the system a top-level one.
        RowList found;
        if (!db.tryGetRows("select ORDER_NUM,LAYER from IN_ISYS where ISYS_CODE=?", {parent}, found))
            return failed;
        // Starting values for a system without a parent row: layer 1, with the package's own
        // public flag and the importing speciality. The branches below fill in the position and,
        // under a parent, replace the rest.
        int position = 0, layer = 1;
        std::string isPublic = n[6], speciality = ImportSpecCode();
        if (!found.empty()) {
            int parentLayer = 0;
            bool parentFound = false;
            // The tree is stored as a running ORDER_NUM plus a LAYER, so a gap must be opened
            // before the insert. For position 5, the rows at 5 and 6 move to 6 and 7 and the new
            // system takes 5.
            if (!TreeInsertPosition(static_cast<int>(ReadLeadingInteger(RowValue(found[0], 0))), parentFound,
                                    parentLayer, position, "IN_ISYS", "ORDER_NUM", "LAYER") ||
                !parentFound ||
                db.insertDB("update IN_ISYS set ORDER_NUM = ORDER_NUM+1 where ORDER_NUM >= " +
                            std::to_string(position)) != 0)
                return failed;
            layer = parentLayer + 1;
            RowList inherited;
            // A child takes the public flag and speciality of its parent instead of the package's
            // values. A parent without a speciality link yields no row here, and the import fails.
            if (!db.tryGetRows(
                    " select a.IF_PUBLIC,b.SPE_CODE from IN_ISYS a, RL_SPE_ISYS b where a.ISYS_CODE=?1 and "
                    "b.ISYS_CODE=?1 ",
                    {parent}, inherited) ||
                inherited.empty())
                return failed;
            isPublic = RowValue(inherited[0], 0);
            speciality = RowValue(inherited[0], 1);
        } else {
            std::string end;
            // A top-level system goes behind the whole tree: with a highest ORDER_NUM of 12 it
            // gets 13, and nothing has to move.
            if (!ReadNextNumber("select ifnull(max(ORDER_NUM),0)+1 from IN_ISYS", end))
                return failed;
            position = static_cast<int>(ReadLeadingInteger(end));
        }
        if (db.compileDB(
                "insert into IN_ISYS(isys_code,isys_name,layer,order_num,isys_type,isys_vsn,if_public,"
                "begin_date,end_date,CREATOR,MODIFY_TIME) values (?,?,?,?,?,?,?,?,?,?,?)",
                {n[0], n[1], std::to_string(layer), std::to_string(position), n[4], n[5], isPublic, n[7],
                 n[8], user, now}) != 0 ||
            db.compileDB("insert into RL_SPE_ISYS(SPE_CODE, ISYS_CODE) values (?,?)", {speciality, n[0]}) !=
                0)
            return failed;
    }
    return BuildSuccessReply();
}

// Sorts the chosen sets into mapped and new ones, retargets their staged indicators, then writes
// both groups. Mapped sets pass through the editable tables and a submission, new ones go straight
// into the live tables.
std::string ImportIsets(const std::string& page, const std::string& guide, std::string& report) {
    RowList chosen;
    if (!ReadSectionTable(page, "iset_codes#", chosen))
        return BuildBadParameterReply();
    if (chosen.empty())
        return BuildSuccessReply();
    AppendReportCount(report, "\n", chosen.size(), "个指标集,");
    RowList package;
    ReadSectionTable(guide, "iset_codes#", package);

    CDatabaseHolder& db = GetSysEnv();
    const std::string stagedSets = StagingTable(kStagedSets);
    const std::string stagedIndicators = StagingTable(kStagedIndicators);
    RowList copies, newSets, links, codes;
    StringList copied;
    for (const StringList& p : package) {
        const std::string& code = RowValue(p, 0);
        for (const StringList& c : chosen) {
            if (RowValue(c, 0) != code)
                continue;
            RowList file;
            // The staged row holds the name of a package file; its content is what ends up in
            // STRU_DESC. A set without a staged row is skipped without an error.
            if (!db.tryGetRows("select STRU_DESC_F from " + stagedSets + " where ISET_CODE=?", {code}, file))
                return BuildFailureReply("新增指标集失败");
            if (file.empty())
                continue;
            std::string structure;
            const std::string read = ReadPackageFile(RowValue(file[0], 0), structure);
            if (!IsStepSuccess(read))
                return read;
            const ImportTarget target =
                ClassifyImportTarget(ImportFlag::Renewed, RowValue(c, 3), code, RowValue(c, 1));
            // Nine values in insert order: target code, seven cells from the guide, structure. A
            // mapped set gets a tenth, iset_code_old, equal to its own code, which ties the copy
            // to the live set.
            StringList set = {target.code};
            for (int i = 1; i <= 7; ++i)
                set.push_back(RowValue(p, i));
            set.push_back(structure);
            if (target.mapped) {
                set.push_back(target.code);
                copies.push_back(set);
                copied.push_back(target.code);
                // New code, flag and package code for the staged indicators; flag 1 marks rows of
                // mapped sets, 0 those of new sets. If A goes to B and B goes to C, A's rows
                // become B with a flag, so the second step moves just B's original rows.
                codes.push_back({target.code, "1", code});
            } else {
                newSets.push_back(set);
                links.push_back({target.code, RowValue(c, 2)});
                codes.push_back({target.code, "0", code});
            }
            break;
        }
    }

    const std::string user = ImportUserId();
    const std::string now = NowMsText();
    // Only rows still unflagged move: a set retargeted onto the code of a later package set must not
    // be carried along by that set's retargeting.
    if (db.compileMulDB(
            "update " + stagedIndicators + " set ISET_CODE=?,impFlag=? where ISET_CODE=? and impFlag is NULL",
            codes) != 0)
        return BuildFailureReply("更新指标集失败");

    // Used for both the insert list and the select list, so the columns of staging and target
    // always correspond.
    const char* kIndicatorColumns =
        "iset_code,indicator_id,seq_num,code,layer,indicator_name,indicator_guid,logic_type,others";
    if (!copies.empty()) {
        const std::string list = SqlInList(copied);
        // Clears older copies of these sets. The order matters: indicators of a copy stored under
        // another code are found through its row in IN_INDICATOR_SET2, so they must go before that
        // row. The last delete removes those stored under the set's own code.
        if (db.compileDB({"delete from IN_INDICATOR2 where exists (select 1 from IN_INDICATOR_SET2 where "
                          "ISET_CODE_OLD in (" +
                              list + ") and ISET_CODE=IN_INDICATOR2.ISET_CODE)",
                          "delete from IN_INDICATOR_SET2 where ISET_CODE_OLD in (" + list + ")",
                          "delete from IN_INDICATOR2 where ISET_CODE in (" + list + ")"}) != 0 ||
            db.compileMulDB(
                "insert into "
                "IN_INDICATOR_SET2(iset_code,iset_name,iset_cls_code,iset_vsn,Begin_date,end_date,"
                "iset_type,levels,STRU_DESC,iset_code_old,LAST_MODIFY,LAST_REFRESH,CREATOR,EDITOR) "
                "values(?,?,?,?,?,?,?,?,?,?," +
                    now + "," + now + "," + QuoteSqlText(user) + "," + QuoteSqlText(user) + ")",
                copies) != 0 ||
            db.insertDB(std::string("insert into IN_INDICATOR2(") + kIndicatorColumns + ") select " +
                        kIndicatorColumns + " from " + stagedIndicators + " where impFlag=1") != 0)
            return BuildFailureReply("更新指标集失败");
        // Submission starts once all copies and their indicators are written, so each submitted
        // set finds its indicators in IN_INDICATOR2.
        for (const std::string& setCode : copied) {
            // A copy that cannot be submitted fails the import: no copy is left behind half applied.
            const std::string submitted = IndicatorSetSubmitModify(setCode, true);
            if (ReadSectionMember(submitted, "state#") != "1")
                return submitted;
        }
    }

    if (!newSets.empty()) {
        StringList linkStatements;
        // New sets have no live version to replace and need no submission. Each is placed at the
        // end of the link order, and the indicators flagged 0 follow by their retargeted set code.
        if (db.compileMulDB(
                "insert into IN_INDICATOR_SET(iset_code,iset_name,iset_cls_code,iset_vsn,Begin_date,end_date,"
                "iset_type,levels,STRU_DESC,LAST_MODIFY,LAST_REFRESH,CREATOR) values(?,?,?,?,?,?,?,?,?," +
                    now + "," + now + "," + QuoteSqlText(user) + ")",
                newSets) != 0 ||
            db.compileMulDB("insert into RL_ISET_ISYS(ISET_CODE,ISYS_CODE,ORDER_NUM) values(?,?,(select "
                            "ifnull(max(ORDER_NUM),0)+1 from RL_ISET_ISYS))",
                            links) != 0 ||
            db.insertDB(std::string("insert into IN_INDICATOR(") + kIndicatorColumns + ") select " +
                        kIndicatorColumns + " from " + stagedIndicators + " where impFlag=0") != 0)
            return BuildFailureReply("新增指标集失败");
    }
    return BuildSuccessReply();
}
