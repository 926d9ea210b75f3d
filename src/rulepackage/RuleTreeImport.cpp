// The rule section of a rule import: the package's rules into the RE_RULE tree (full update or update
// and add), the date nesting of the tree, then the forms, their rule links and main/sub relations.

#include "db/PreorderTree.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "rulepackage/RuleImportCommon.h"
#include "rulepackage/RuleImportSteps.h"
#include "util/AsciiText.h"

namespace {

// ImportRulesFullUpdate creates and fills this table, and ChosenSubtree and InsertPackageRules
// read it, so they work only after that. It is an ordinary table, not a temporary one, and its
// rowid order is the package order.
inline constexpr const char* kRuleWorkTable = "RuleImp_Temp_rule";

int ToInt(const std::string& text) {
    return static_cast<int>(ReadLeadingInteger(text));
}

// The chosen package rules below the package rule `code` (by the parent codes the page gave), with the
// rule itself when `withRoot`, in package order. False when the read fails.
bool ChosenSubtree(const std::string& code, bool withRoot, StringList& codes) {
    // The code is pasted into the SQL several times, so it is quoted once here.
    const std::string quoted = QuoteSqlText(code);
    RowList rows;
    codes.clear();
    // The recursion starts at the children of `code` and follows p_rule_code down. With B under A
    // and C under B, the call for A gives B, C, or A, B, C with the root. UNION drops codes
    // already found, so parent codes that form a loop still end the recursion. Rules the page did
    // not choose have a NULL p_rule_code and are not reached.
    if (!GetSysEnv().tryGetRows(std::string("with recursive sub(code) as (select rule_code from ") +
                                    kRuleWorkTable + " where p_rule_code=" + quoted + " and rule_code<>" +
                                    quoted + " union select W.rule_code from " + kRuleWorkTable +
                                    " W, sub where W.p_rule_code=sub.code) select rule_code from " +
                                    kRuleWorkTable + " where rule_code in (select code from sub)" +
                                    (withRoot ? " or rule_code=" + quoted : std::string()) +
                                    " order by rowid",
                                rows))
        return false;
    for (const StringList& row : rows)
        codes.push_back(RowValue(row, 0));
    return true;
}

// Inserts the listed package rules (by package code, in package order) at one place of the tree, each
// under its import code, its layer less the offset, linked to the speciality.
std::string InsertPackageRules(const StringList& codes, int position, int offset,
                               const std::string& speciality, const std::string& now,
                               const std::string& user) {
    const std::string failed = BuildFailureReply("完全更新-插入子制度失败");
    CDatabaseHolder& db = GetSysEnv();
    RowList rows;
    // The rows are read before the tree changes, and their number decides how wide a gap is
    // opened. Package order matters because ORDER_NUM and LAYER together describe the tree, so a
    // rule must come right before its sub-rules.
    if (!db.tryGetRows("select " + ImportTargetCodeSql(ImportFlag::Renewed, "rule_code", "sys_rule_code") +
                           ",rule_name,begin_date,end_date,rule_vsn,layer from " + kRuleWorkTable +
                           " where rule_code in (" + SqlInList(codes) + ") order by rowid",
                       rows))
        return failed;
    if (rows.empty())
        return BuildSuccessReply();
    // Opens the gap before filling it; otherwise old and new rules would share ORDER_NUM values.
    // With position 5 and three rows, the old rule 5 moves to 8 and the new ones take 5, 6 and 7.
    if (db.updateDB("update RE_RULE set ORDER_NUM = ORDER_NUM+" + std::to_string(rows.size()) +
                    " where ORDER_NUM>=" + std::to_string(position)) != 0)
        return failed;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const StringList& r = rows[i];
        if (!IsBareNumber(r[2]) || !IsBareNumber(r[3]))
            return failed;
        std::string id;
        // Read again for each rule, since the insert before it raised the maximum. The id is kept
        // because the speciality link below needs the same one.
        if (!ReadNextNumber("select ifnull(max(rule_id),0)+1 from RE_RULE", id))
            return failed;
        // The offset moves the package layer to the layer at the new place: package layer 4 with
        // offset 1 is stored as 3, and an offset of -2 would store it as 6.
        if (db.compileDB("insert into "
                         "RE_RULE(rule_id,rule_Code,rule_name,begin_date,end_date,rule_vsn,layer,order_num,"
                         "CREATOR,MODIFY_TIME) values (?,?,?,?,?,?,?,?,?,?)",
                         {id, r[0], r[1], r[2], r[3], r[4], std::to_string(ToInt(r[5]) - offset),
                          std::to_string(position + static_cast<int>(i)), user, now}) != 0 ||
            db.compileDB("insert into RL_RULE_SPE(SPE_CODE, rule_id) values(?,?)", {speciality, id}) != 0)
            return failed;
    }
    return BuildSuccessReply();
}

}  // namespace

std::string ImportRuleSection(const std::string& page, const std::string& guide, std::string& report,
                              RowList& appliedForms) {
    // An empty object means the page holds nothing for this section, so nothing is read or
    // changed.
    if (page == "{}")
        return BuildSuccessReply();
    // Option "1" replaces the sub-rules of matched rules; any other value, or none, updates single
    // rules and adds new ones.
    std::string answer = ReadSectionMember(page, "option#") == "1"
                             ? ImportRulesFullUpdate(page, guide, report)
                             : ImportRulesUpdateAdd(page, guide, report);
    if (!IsStepSuccess(answer))
        return answer;
    // Runs after the rules are in place, because it reads their final layers and order from
    // RE_RULE.
    if (!AdjustRuleDatesAfterImport())
        return BuildFailureReply("更新制度失败");
    answer = ImportForms(page, guide, report, appliedForms);
    if (!IsStepSuccess(answer))
        return answer;
    RowList rules, forms;
    // The forms table is read only when no rules were given. The links below are imported when the
    // page chose at least one rule or form.
    const bool rulesGiven = ReadSectionTable(page, "rule#", rules) && !rules.empty();
    if (!rulesGiven && (!ReadSectionTable(page, "re_forms#", forms) || forms.empty()))
        return BuildSuccessReply();
    answer = ImportFormRuleLinks();
    if (!IsStepSuccess(answer))
        return answer;
    // The main/sub relations are optional in a package: without an index file, or with either of
    // its two entries blank, the section ends here as a success.
    const std::string indexFile = TrimAsciiSpace(ReadSectionMember(guide, "indexFile#"));
    if (indexFile.empty())
        return BuildSuccessReply();
    std::string index;
    answer = ReadPackageFile(indexFile, index);
    if (!IsStepSuccess(answer))
        return answer;
    if (TrimAsciiSpace(ReadSectionMember(index, "dataFile_pri_uni#")).empty() ||
        TrimAsciiSpace(ReadSectionMember(index, "inx_pri_uni#")).empty())
        return BuildSuccessReply();
    // The consistency check stands before the relations are imported, so relations that fail it
    // are not written.
    if (!CheckPriUniConsistency())
        return BuildFailureReply("制度报表-处理主附表失败");
    return ImportPriUniRelations();
}

std::string ImportRulesFullUpdate(const std::string& page, const std::string& guide, std::string& report) {
    std::string text;
    StringList columns;
    RowList chosen;
    const std::string failed = BuildFailureReply("更新制度失败");
    if (!GetJsonPathValue(text, "rule#", page, 1) ||
        !ParseJsonTableWithoutColumns(columns, chosen, text, {}, {"rule_code"}))
        return failed;
    // Returns before the work table is dropped, so with nothing chosen the one from an earlier
    // import stays as it was.
    if (chosen.empty())
        return BuildSuccessReply();
    AppendReportCount(report, "\n", chosen.size(), "个报表制度,");
    RowList package;
    ReadSectionTable(guide, "rule#", package);
    const std::string now = NowMsText();
    const std::string user = ImportUserId();

    CDatabaseHolder& db = GetSysEnv();
    // The work table is made anew so that rows of an earlier import cannot mix with this package.
    // RENEWED has a type while the other columns keep the values as they were bound.
    if (!db.dropTable(std::string("drop table if exists ") + kRuleWorkTable) ||
        !db.createTable(
            std::string("create table ") + kRuleWorkTable +
            "(rule_id,rule_code,rule_name,layer,order_num,begin_date,end_date,rule_vsn,sys_rule_code,"
            "p_rule_code,RENEWED INTEGER)"))
        return failed;
    // The insert below has eight marks. A short row is filled up with empty texts and a longer one
    // loses its extra cells.
    for (StringList& row : package)
        row.resize(8);
    // The update below binds four new values and then the code it searches by, so a row of another
    // length would bind values to the wrong marks. The whole list is checked before the first
    // write to the work table.
    for (const StringList& row : chosen)
        if (row.size() != 5)
            return failed;
    // First all package rules go in, then the page's choices are written over them. A rule the
    // page did not choose keeps NULL in sys_rule_code, p_rule_code and RENEWED, and the later
    // queries tell it apart by that.
    if (db.compileMulDB(std::string("insert into ") + kRuleWorkTable +
                            "(rule_id,rule_code,rule_name,layer,order_num,begin_date,end_date,rule_vsn) "
                            "values(?,?,?,?,?,?,?,?)",
                        package) != 0 ||
        db.compileMulDB(std::string("update ") + kRuleWorkTable +
                            " set rule_code=?,sys_rule_code=?,p_rule_code=?,RENEWED=? where rule_code=?",
                        chosen) != 0)
        return failed;

    // Holds for a rule whose parent code is not among the package rules, which makes it the root
    // of a piece to import. Rules below a root are not handled on their own: ChosenSubtree gathers
    // them with it.
    const std::string outsidePackage =
        std::string(" and not exists (select 1 from ") + kRuleWorkTable + " where T1.p_rule_code=rule_code)";
    // Matched roots: rebuilt in place with the package's sub-rules.
    const std::string systemRule =
        " select a.LAYER, a.ORDER_NUM, b.SPE_CODE from RE_RULE a, RL_RULE_SPE b where a.rule_code=? and "
        "a.rule_id=b.rule_id ";
    RowList matched;
    if (!db.tryGetRows(
            std::string("select rule_code,rule_name,layer,begin_date,end_date,rule_vsn,sys_rule_code from ") +
                kRuleWorkTable + " T1 where " +
                ImportTargetConditionSql(ImportFlag::Renewed, "sys_rule_code", ImportTargetKind::Mapped) +
                outsidePackage + " order by rowid",
            matched))
        return failed;
    for (const StringList& row : matched) {
        RowList system;
        // Read inside the loop because rebuilding one root moves the ORDER_NUM of the rules behind
        // it, so places read beforehand would be out of date.
        if (!db.tryGetRows(systemRule, {row[6]}, system) || system.empty())
            return failed;
        StringList codes;
        if (!ChosenSubtree(row[0], false, codes))
            return failed;
        const int order = ToInt(RowValue(system[0], 1));
        const std::string speciality = RowValue(system[0], 2);
        int layer = 0, end = 0;
        bool found = false;
        // Gives the root's layer and the last ORDER_NUM below it. For a root at 10 whose subtree
        // ends at 14, the range deleted below is 11 to 14.
        if (!TreeSubtreeEnd(order, found, layer, end, "RE_RULE", "ORDER_NUM", "LAYER") || !found)
            return failed;
        // This subquery finds the ids through RE_RULE, so both link tables must be cleared before
        // the tree rows go; afterwards it would no longer find them.
        const std::string range = " (select rule_id from RE_RULE where order_num>" + std::to_string(order) +
                                  " and order_num<=" + std::to_string(end) + ")";
        // The old sub-rules go with their form and speciality links.
        if (db.deleteDB("delete from RL_FORM_RULE where rule_id in" + range) != 0 ||
            db.deleteDB("delete from RL_RULE_SPE where rule_id in" + range) != 0 ||
            !TreeDeleteSubtree(order + 1, end, "RE_RULE", "ORDER_NUM"))
            return failed;
        // The root is updated in place: its rule_id, code, layer and speciality link stay. Finding
        // it by ORDER_NUM still works because the deletion above concerned higher numbers.
        if (!IsBareNumber(row[3]) || !IsBareNumber(row[4]) ||
            db.compileDB(
                "update RE_RULE set rule_name=?,begin_date=?,end_date=?,rule_vsn=? where order_num=?",
                {row[1], row[3], row[4], row[5], std::to_string(order)}) != 0)
            return failed;
        if (codes.empty())
            continue;
        // The offset is the package layer of the root less its system layer. With 1 in the package
        // and 3 in the system it is -2, so a sub-rule of package layer 2 gets layer 4, directly
        // below the root.
        const std::string answer =
            InsertPackageRules(codes, order + 1, ToInt(row[2]) - layer, speciality, now, user);
        if (!IsStepSuccess(answer))
            return answer;
    }

    // New roots: under their parent in the system, or at the end of the tree.
    RowList roots;
    // Runs after the matched roots so that positions are read from the rebuilt tree. Rules that
    // were not chosen have a NULL parent and would also pass as roots, hence the test on RENEWED.
    if (!db.tryGetRows(
            std::string("select rule_code,layer,p_rule_code from ") + kRuleWorkTable + " T1 where " +
                ImportTargetConditionSql(ImportFlag::Renewed, "sys_rule_code", ImportTargetKind::New) +
                " and RENEWED is not NULL" + outsidePackage + " order by rowid",
            roots))
        return failed;
    for (const StringList& row : roots) {
        RowList parent;
        if (!db.tryGetRows(systemRule, {row[2]}, parent))
            return failed;
        int position = 0, offset = 0;
        std::string speciality = ImportSpecCode();
        if (!parent.empty()) {
            int parentLayer = 0;
            bool parentFound = false;
            if (!TreeInsertPosition(ToInt(RowValue(parent[0], 1)), parentFound, parentLayer, position,
                                    "RE_RULE", "ORDER_NUM", "LAYER") ||
                !parentFound)
                return failed;
            // The new root belongs one layer below its parent. With package layer 3 and a parent
            // on layer 1, the offset is 3 - 2 = 1: the root lands on 2 and its sub-rules of
            // package layer 4 on 3.
            offset = ToInt(row[1]) - (parentLayer + 1);
            speciality = RowValue(parent[0], 2);
        } else {
            std::string end;
            if (!ReadNextNumber("select ifnull(max(ORDER_NUM),0)+1 from RE_RULE", end))
                return failed;
            // Without a parent the offset stays 0, so the package layers are kept, and the
            // speciality is the one of this import.
            position = ToInt(end);
        }
        StringList codes;
        // Unlike the matched case the root is taken along, since it does not exist in the tree
        // yet.
        if (!ChosenSubtree(row[0], true, codes))
            return failed;
        const std::string answer = InsertPackageRules(codes, position, offset, speciality, now, user);
        if (!IsStepSuccess(answer))
            return answer;
    }
    return BuildSuccessReply();
}

std::string ImportRulesUpdateAdd(const std::string& page, const std::string& guide, std::string& report) {
    RowList chosen;
    if (!ReadSectionTable(page, "rule#", chosen))
        return BuildBadParameterReply();
    if (chosen.empty())
        return BuildSuccessReply();
    AppendReportCount(report, "\n", chosen.size(), "个报表制度,");
    RowList package;
    ReadSectionTable(guide, "rule#", package);

    RowList updates, inserts;
    // Walks the package and not the page's list, so `inserts` keeps package order and a parent
    // listed before its child is already in RE_RULE when the child looks for it. When the page
    // lists a code twice, the first row counts.
    for (const StringList& p : package) {
        const StringList* r = nullptr;
        for (const StringList& row : chosen)
            if (!r && RowValue(row, 0) == RowValue(p, 1))
                r = &row;
        if (!r)
            continue;
        const ImportTarget target =
            ClassifyImportTarget(ImportFlag::Renewed, RowValue(*r, 3), RowValue(p, 1), RowValue(*r, 1));
        if (target.mapped) {
            // The values stand in the order of the marks in the update below: name, begin date,
            // end date, version, then the code to find.
            updates.push_back({RowValue(p, 2), RowValue(p, 5), RowValue(p, 6), RowValue(p, 7), target.code});
        } else {
            StringList row = p;
            // Brings the row to eight cells so that the parent code added next lands at index 8,
            // where the insert loop reads it as n[8].
            row.resize(8);
            row[1] = target.code;
            row.push_back(RowValue(*r, 2));
            inserts.push_back(row);
        }
    }

    CDatabaseHolder& db = GetSysEnv();
    const std::string now = NowMsText();
    const std::string user = ImportUserId();
    // Existing rules are changed where they stand: neither their place in the tree nor their
    // sub-rules are touched, unlike in the full update.
    if (db.compileMulDB("update RE_RULE set rule_name=?,begin_date=?,end_date=?,rule_vsn=?,MODIFY_TIME=" +
                            now + " where rule_code=?",
                        updates) != 0)
        return BuildFailureReply("导入制度失败");

    const std::string failed = BuildFailureReply("新增制度失败");
    for (const StringList& n : inserts) {
        if (!IsBareNumber(n[5]) || !IsBareNumber(n[6]))
            return failed;
        // A parent that cannot be read must not make the rule a top-level one.
        RowList parent;
        if (!db.tryGetRows("select ORDER_NUM,LAYER from RE_RULE where rule_code=?", {n[8]}, parent))
            return failed;
        // Layer 1 holds for a rule without a parent, which goes to the end of the tree.
        int position = 0, layer = 1;
        std::string speciality = ImportSpecCode();
        if (!parent.empty()) {
            int parentLayer = 0;
            bool parentFound = false;
            // Finds the place under the parent and moves the rules from there on by one: with
            // position 7, old rule 7 becomes 8 and the new one takes 7. The lookup is repeated for
            // each rule because each insert can shift the numbers.
            if (!TreeInsertPosition(ToInt(RowValue(parent[0], 0)), parentFound, parentLayer, position,
                                    "RE_RULE", "ORDER_NUM", "LAYER") ||
                !parentFound ||
                db.updateDB("update RE_RULE set ORDER_NUM = ORDER_NUM+1 where ORDER_NUM >= " +
                            std::to_string(position)) != 0)
                return failed;
            // The layer comes from the parent in the system; the package's own layer is not used
            // here.
            layer = parentLayer + 1;
            // A parent without a speciality link passes the current speciality on.
            RowList linked;
            if (!db.tryGetRows(" select b.SPE_CODE from RE_RULE a, RL_RULE_SPE b where a.rule_code=? and "
                               "a.rule_id=b.rule_id ",
                               {n[8]}, linked))
                return failed;
            if (!linked.empty())
                speciality = RowValue(linked[0], 0);
        } else {
            std::string end;
            if (!ReadNextNumber("select ifnull(max(ORDER_NUM),0)+1 from RE_RULE", end))
                return failed;
            position = ToInt(end);
        }
        std::string id;
        if (!ReadNextNumber("select ifnull(max(rule_id),0)+1 from RE_RULE", id))
            return failed;
        if (db.compileDB("insert into "
                         "RE_RULE(rule_id,rule_Code,rule_name,layer,order_num,begin_date,end_date,rule_vsn,"
                         "CREATOR,MODIFY_TIME) values (?,?,?,?,?,?,?,?,?,?)",
                         {id, n[1], n[2], std::to_string(layer), std::to_string(position), n[5], n[6], n[7],
                          user, now}) != 0 ||
            db.compileDB("insert into RL_RULE_SPE(SPE_CODE, rule_id) values(?,?)", {speciality, id}) != 0)
            return failed;
    }
    return BuildSuccessReply();
}

bool AdjustRuleDatesAfterImport() {
    CDatabaseHolder& db = GetSysEnv();
    const std::string ofSpeciality =
        " and RULE_ID in (select RULE_ID from RL_RULE_SPE where SPE_CODE=" + QuoteSqlText(ImportSpecCode()) +
        ")";
    // Works from the top layer down and reads each layer after the ones above were applied, so
    // narrowed dates pass on. With a rule of 100 to 200 and a sub-rule of 50 to 250, the sub-rule
    // becomes 100 to 200 before its own turn comes. The first layer without a rule of this
    // speciality ends the loop.
    for (int layer = 1;; ++layer) {
        RowList rows;
        if (!db.tryGetRows("select ORDER_NUM,BEGIN_DATE,END_DATE from RE_RULE where LAYER=" +
                               std::to_string(layer) + ofSpeciality,
                           rows))
            return false;
        if (rows.empty())
            return true;
        for (const StringList& row : rows) {
            const std::string order = std::to_string(ToInt(row[0]));
            const std::string& begin = row[1];
            const std::string& end = row[2];
            // A rule without dates would clamp its sub-rules to nothing: the rest of the layer waits.
            if (!IsBareNumber(begin) || !IsBareNumber(end) || begin.empty() || end.empty())
                break;
            // The subtree ends just before the next rule on the same or a higher level, or at the
            // last rule of the tree. With layers 1,2,3,2,1 at orders 1 to 5, the rule at 2 meets
            // the rule at 4, so its subtree ends at 3.
            const std::string subtreeEnd =
                "(select ifnull((select ORDER_NUM-1 from RE_RULE where ORDER_NUM>" + order +
                " and LAYER<=" + std::to_string(layer) +
                " order by ORDER_NUM limit 1),(select ifnull(Max(ORDER_NUM),1) from RE_RULE)))";
            const std::string inSubtree =
                " and ORDER_NUM>" + order + " and ORDER_NUM<=" + subtreeEnd + ofSpeciality;
            // A sub-rule left outside its rule's dates is a wrong tree, not a skipped nicety.
            if (db.updateDB("update RE_RULE set BEGIN_DATE=" + begin + " where BEGIN_DATE<" + begin +
                            inSubtree + "; update RE_RULE set END_DATE=" + end + " where END_DATE>" + end +
                            inSubtree) != 0)
                return false;
        }
    }
}
