// The forms of a rule import: existing forms take the package's definition through their design copy,
// new forms are created with their speciality link, default check and rights, missing table types are
// created, every touched design is published; then the new forms' rule links and the main/sub
// relations of the chosen forms' table types.

#include <algorithm>

#include "db/Savepoint.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/CurrentForm.h"
#include "forms/DefaultCheck.h"
#include "forms/FormPublish.h"
#include "forms/FormRights.h"
#include "forms/PeriodKindChange.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "rulepackage/RuleImportCommon.h"
#include "rulepackage/RuleImportSteps.h"
#include "rulepackage/RuleImportUpload.h"
#include "rulepackage/RulePackageFiles.h"
#include "util/JsonText.h"

namespace {

// The ten definition columns, shared so that the new-form query and the inserts below stay in
// step. In a row of that query they fill indexes 2 to 11, between the two codes and the package's
// form_id at 12. Adding or moving a column shifts f[4], f[5] and row[12] too.
inline constexpr const char* kFormDefinition =
    "form_name,form_num,BEGIN_DATE,END_DATE,organ_info,file_info,stru_desc_basic,form_look,stru_desc,SCRIPT_"
    "CHK";

}  // namespace

// Runs its steps in a fixed order and returns at the first one that fails. It opens no savepoint
// of its own, so undoing what earlier steps wrote is left to the caller. appliedForms receives the
// form id and publish state of the designs the last loop reaches.
std::string ImportForms(const std::string& page, const std::string& guide, std::string& report,
                        RowList& appliedForms) {
    RowList chosen;
    if (!ReadSectionTable(page, "re_forms#", chosen))
        return BuildBadParameterReply();
    // The page's rows serve for this test and the count in the report; which forms are touched is
    // decided by the staging table in the queries below.
    if (chosen.empty())
        return BuildSuccessReply();
    AppendReportCount(report, "\n", chosen.size(), "个报表,");
    const std::string failed = BuildFailureReply("导入报表失败");
    const std::string now = NowMsText();
    const std::string user = ImportUserId();
    const std::string staged = StagingTable(kStagedForms);
    CGSysEnv& env = GetSysEnv();
    CDatabaseHolder& db = env;

    // Must come before the first write: the existing forms' design copies in RE_FORM2 are deleted
    // further down, and another user's unfinished edit would go with them. Forms the importing
    // user holds in modify_state 1 pass.
    RowList locked;
    if (!db.tryGetRows(
            "select R.FORM_CODE from (select form_code from RE_FORM where modify_state=1 and modify_user<>" +
                QuoteSqlText(user) + ") R, (select sys_form_code from " + staged + " where " +
                ImportTargetConditionSql(ImportFlag::Renewed, "sys_form_code", ImportTargetKind::Mapped) +
                ") T where T.sys_form_code=R.form_code",
            locked))
        return failed;
    if (!locked.empty()) {
        std::string codes;
        for (const StringList& row : locked)
            codes += RowValue(row, 0) + ",";
        codes = TrimTrailingCommas(codes);
        return BuildFailureReply("表式" + codes + "正在被其他用户修改，不能导入！");
    }

    // Finds table types known to both sides whose periods differ; row[1] is the package's period,
    // which replaces the system's.
    RowList kinds;
    if (!db.tryGetRows("select distinct T1.TAB_TYPE_CODE, T1.RPT_PERIOD from " + staged +
                           " T1, RE_TAB_TYPE T2 where T1.TAB_TYPE_CODE=T2.TAB_TYPE_CODE and "
                           "T1.RPT_PERIOD<>T2.RPT_PERIOD",
                       kinds))
        return failed;
    for (const StringList& row : kinds) {
        // The conversion is called before this function's own update of RPT_PERIOD, and its answer
        // is passed on unchanged when it fails, so its own message reaches the user.
        const std::string changed = ChangeTabTypePeriodKind(row[0], row[1], "");
        if (!IsStepSuccess(changed))
            return changed;
        if (db.compileDB("update RE_TAB_TYPE set RPT_PERIOD=? where TAB_TYPE_CODE=?", {row[1], row[0]}) != 0)
            return BuildFailureReply("更新报告期别失败！");
    }

    // Ids of the forms to publish, existing ones first and then the new ones in creation order.
    // Nothing is published until the forms, their rights and the missing table types are written.
    StringList toApply;
    RowList existing;
    // The selected columns stand in the order of the RE_FORM2 insert below, because each row is
    // bound whole to its 13 placeholders. Index 0 is the system's table type, 3 and 4 are the
    // dates, 12 is the system's form id.
    if (!db.tryGetRows(
            std::string("select R.TAB_TYPE_CODE,") +
                "T.form_name,T.form_num,T.BEGIN_DATE,T.END_DATE,T.organ_info,T.file_info,T.stru_desc_basic,"
                "T.form_look,T.stru_desc,T.SCRIPT_CHK,T.sys_form_code,R.form_id from " +
                staged + " T, RE_FORM R where " +
                ImportTargetConditionSql(ImportFlag::Renewed, "T.sys_form_code", ImportTargetKind::Mapped) +
                " and T.sys_form_code=R.form_code",
            existing))
        return failed;
    if (!existing.empty()) {
        // Begin date, end date and form id, in the placeholder order that the RE_FORM and CK_CHECK
        // updates share.
        RowList dates;
        for (const StringList& row : existing) {
            toApply.push_back(row[12]);
            dates.push_back({row[3], row[4], row[12]});
        }
        // An earlier design copy is removed first so that the insert leaves one copy per form.
        // RE_FORM itself takes just the dates and the mark that this user is modifying it; the
        // rest of the definition waits in RE_FORM2 for the publishing loop.
        if (db.deleteDB("delete from RE_FORM2 where FORM_ID in (" + SqlInList(toApply) + ")") != 0 ||
            db.compileMulDB(
                "insert into RE_FORM2(TAB_TYPE_CODE,form_name,form_num,BEGIN_DATE,END_DATE,organ_info,"
                "file_info,stru_desc_basic,form_look,stru_desc,SCRIPT_CHK,form_code,form_id) "
                "values(?,?,?,?,?,?,?,?,?,?,?,?,?)",
                existing) != 0 ||
            db.compileMulDB("update RE_FORM set modify_state=1, modify_user=" + QuoteSqlText(user) +
                                ", BEGIN_DATE=?, END_DATE=? where FORM_ID=?",
                            dates) != 0)
            return failed;
        // A form's default check is the one whose code equals its object, the form code. Its dates
        // have to follow the form's, or the check would apply to a different span than the form.
        if (db.compileMulDB("update CK_CHECK set BEGIN_DATE=?, END_DATE=? where CHECK_CODE=CHECK_OBJECT and "
                            "CHECK_OBJECT=(select FORM_CODE from RE_FORM where FORM_ID=?)",
                            dates) != 0)
            return BuildFailureReply("更新默认审核公式的起止时间失败");
        for (const StringList& row : existing) {
            // A failed read is no "type without a current form": the role's rights would stay unchanged.
            std::string current;
            if (!TryFindCurrentFormOfTabType(row[0], true, "", current))
                return BuildFailureReply("修改当前角色的表式权限失败");
            // An empty result from a successful lookup means the type has no current form, and
            // then there are no rights to carry over.
            if (!current.empty() && UpdateFormRightsOfTabType(row[0], env.GetManagementLevelCode(),
                                                              env.GetUserRoleId(), current) != 0)
                return BuildFailureReply("修改当前角色的表式权限失败");
        }
    }

    // New forms, in the package's link order; a form without a link in the package is not created.
    RowList links;
    ReadSectionTable(guide, "rule_form#", links);
    // The order is compared as numbers, so 10 comes after 9, where text order would put it first.
    // The stable sort keeps links with equal numbers in the guide's order.
    std::stable_sort(links.begin(), links.end(), [](const StringList& a, const StringList& b) {
        return ReadLeadingInteger(RowValue(a, 2)) < ReadLeadingInteger(RowValue(b, 2));
    });
    RowList created;
    // Row layout: 0 table type, 1 the code the form gets in this system, 2 to 11 the definition,
    // 12 the form_id from the package. That last id serves for matching links and is never stored
    // as the new form's id.
    if (!db.tryGetRows(
            "select TAB_TYPE_CODE," + ImportTargetCodeSql(ImportFlag::Renewed, "form_code", "sys_form_code") +
                "," + kFormDefinition + ",form_id from " + staged + " where " +
                ImportTargetConditionSql(ImportFlag::Renewed, "sys_form_code", ImportTargetKind::New),
            created))
        return failed;
    StringList done;
    for (const StringList& link : links) {
        const std::string& packageId = RowValue(link, 1);
        // A form linked several times is created once, at the position of its first link after
        // sorting.
        if (std::find(done.begin(), done.end(), packageId) != done.end())
            continue;
        const auto form = std::find_if(created.begin(), created.end(),
                                       [&](const StringList& row) { return row[12] == packageId; });
        // The link names a form that is not among those to create, for instance one that was
        // mapped to an existing form.
        if (form == created.end())
            continue;
        done.push_back(packageId);
        const StringList& f = *form;
        std::string id;
        // The id is read again for each form, after the previous one has been inserted. With a
        // highest id of 40 the first new form gets 41 and the next 42; reading it once before the
        // loop would give both the same id.
        if (!ReadNextNumber("select ifnull(max(form_id),0)+1 from RE_FORM", id))
            return failed;
        // Fifteen values in the column order of both inserts, so the live row and its design copy
        // start out identical. RE_FORM takes one more, the DESIGN_STATE appended below, while its
        // MODIFY_STATE is a literal 0.
        const StringList values = {id,   f[0], f[1], f[2],  f[3],  f[4], f[5], f[6],
                                   f[7], f[8], f[9], f[10], f[11], user, now};
        StringList withState = values;
        withState.push_back("-2");
        if (db.compileDB(
                "insert into RE_FORM(form_id,TAB_TYPE_CODE,form_code,form_name,form_num,BEGIN_DATE,END_DATE,"
                "organ_info,file_info,stru_desc_basic,form_look,stru_desc,SCRIPT_CHK,CREATOR,LAST_MODIFY,"
                "DESIGN_STATE,MODIFY_STATE) values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,0) ",
                withState) != 0 ||
            db.compileDB(
                "insert into RE_FORM2(form_id,TAB_TYPE_CODE,form_code,form_name,form_num,BEGIN_DATE,END_DATE,"
                "organ_info,file_info,stru_desc_basic,form_look,stru_desc,SCRIPT_CHK,CREATOR,LAST_MODIFY) "
                "values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) ",
                values) != 0 ||
            db.compileDB("insert into RL_FM_SPE(form_id,SPE_CODE) values(?,?)", {id, ImportSpecCode()}) !=
                0 ||
            !IsStepSuccess(CreateDefaultCheck(f[1], f[0], f[4], f[5])))
            return failed;
        // Here the lookup gets a form id with the flag false, whereas the existing forms above
        // pass a table type code with true.
        std::string current;
        if (!TryFindCurrentFormOfTabType(id, false, "", current))
            return BuildFailureReply("将表式的权限分配给当前角色失败");
        // Without a current form for the type, the new form stands in as its own reference for the
        // grant.
        if (current.empty())
            current = id;
        if (GrantFormRightToCreatorRole(id, env.GetManagementLevelCode(), env.GetUserRoleId(), current) != 0)
            return BuildFailureReply("将表式的权限分配给当前角色失败");
        toApply.push_back(id);
    }

    // A new table type takes the name the package carries; a package from before it carried one names
    // the type by its code.
    bool named = false;
    // Asks SQLite for the staging table's columns, since naming a missing column in the next query
    // would make it fail. The name is compared in upper case, so the case used by the package does
    // not matter.
    if (!db.tryHasRow("select 1 from pragma_table_info(" +
                          QuoteSqlText(RuleImportTableName(kStagedForms, env.GetSpecCode())) +
                          ") where upper(name)='TAB_TYPE_NAME'",
                      named))
        return BuildFailureReply("导入报表：新建表种失败");
    // Blank names become null, and max skips nulls. If a type T01 has two forms named '' and
    // 'Balance', it is called 'Balance'; if both are blank, ifnull falls back to 'T01'.
    const std::string name = named ? "nullif(trim(tab_type_name),'')" : "null";
    RowList types;
    if (!db.tryGetRows(
            "select TAB_TYPE_CODE,rpt_period,ifnull(max(tname),TAB_TYPE_CODE) from (select "
            "TAB_TYPE_CODE,rpt_period," +
                name + " as tname from " + staged +
                ") T1 where not exists (select 1 from RE_TAB_TYPE where TAB_TYPE_CODE=T1.TAB_TYPE_CODE) "
                "group by TAB_TYPE_CODE,rpt_period",
            types))
        return BuildFailureReply("导入报表：新建表种失败");
    // One insert per type, so the subquery for TAB_TYPE_ID sees the row added before it and
    // numbers them consecutively. The binding order is code, name, period, hence row[2] before
    // row[1].
    for (const StringList& row : types)
        if (db.compileDB(
                "insert into RE_TAB_TYPE(TAB_TYPE_ID,TAB_TYPE_CODE,TAB_TYPE_NAME,RPT_PERIOD,LAST_MODIFY,"
                "PERIOD_NUM) values((select ifnull(max(TAB_TYPE_ID),0)+1 from RE_TAB_TYPE), ?, ?, ?, " +
                    now + ", 1)",
                {row[0], row[2], row[1]}) != 0)
            return BuildFailureReply("导入报表：新建表种失败");

    for (const std::string& formId : toApply) {
        const std::string answer =
            ReportDesignReplaceReportTableByID("{\"FORM_ID\":" + QuoteJsonText(formId) + "}", false);
        // A refusal without a text in value# would tell the user nothing, so the general failure
        // reply replaces it below; otherwise the publisher's own answer is returned.
        const std::string state = ReadSectionMember(answer, "state#");
        // Recorded before the state is tested, so a refused form is listed as well.
        // CompileImportedObjects picks the rows whose state is "1".
        appliedForms.push_back({formId, state});
        // A design that cannot be published fails the import rather than leaving the form half changed.
        if (state != "1")
            return ReadSectionMember(answer, "value#").empty() ? failed : answer;
    }
    return BuildSuccessReply();
}

// Needs ImportForms to have run: the new forms are found again in RE_FORM by their target code. A
// staged form that was not created there has no such row and drops out of the join, as does one
// whose sys_rule_code matches no rule.
std::string ImportFormRuleLinks() {
    const std::string staged = StagingTable(kStagedForms);
    CDatabaseHolder& db = GetSysEnv();
    RowList links;
    if (!db.tryGetRows(
            "select distinct T2.form_id, T3.rule_id from " + staged + " T1, RE_FORM T2, RE_RULE T3 where " +
                ImportTargetConditionSql(ImportFlag::Renewed, "T1.sys_form_code", ImportTargetKind::New) +
                " and " + ImportTargetCodeSql(ImportFlag::Renewed, "T1.form_code", "T1.sys_form_code") +
                "=T2.form_code and T1.sys_rule_code=T3.rule_code order by T2.form_id",
            links))
        return BuildFailureReply("导入报表：更新报表制度关系失败");
    // ORDER_NUM is computed anew for each bound row: after a highest value of 7, the links get 8,
    // 9 and so on, following the form_id order of the query.
    if (db.compileMulDB("insert into RL_FORM_RULE(form_id,rule_id,ORDER_NUM) values(?,?,(select "
                        "ifnull(max(ORDER_NUM),0)+1 from RL_FORM_RULE))",
                        links) != 0)
        return BuildFailureReply("导入报表：更新报表制度关系失败");
    return BuildSuccessReply();
}

// Rewrites staged relations that name forms into relations between those forms' table types. It
// has to run before ImportPriUniRelations, which compares both columns with TAB_TYPE_CODE.
bool CheckPriUniConsistency() {
    const std::string p = StagingTable(kStagedRelations);
    const std::string r = StagingTable(kStagedForms);
    const std::string t = "Tmp_RuleImp_PriUni";
    CDatabaseHolder& db = GetSysEnv();
    // Relations left unconverted would be filtered as table types and stored wrong.
    bool allTypes = false;
    // Counts relations with a code on either side that is no staged table type. None means they
    // are in the final shape already, and the staging table is left alone.
    if (!db.tryIsCountZero("select 1 from " + p +
                               " where FORM_CODE not in (select distinct TAB_TYPE_CODE from " + r +
                               ") or MAIN_FORM_CODE not in (select distinct TAB_TYPE_CODE from " + r + ")",
                           allTypes))
        return false;
    if (allTypes)
        return true;
    // One unit: a conversion that fails half way leaves the relations as they were.
    CSavepoint unit(db, "rule_import_pri_uni");
    // Inside a transaction the savepoint must be open, or a half-done conversion could not be
    // taken back on its own. Outside one, the work goes on without it.
    if (db.isInTransaction() && !unit.IsOpen())
        return false;
    // With form F1 of type A and form F2 of type B, the relation F1 to F2 becomes A to B; a code
    // matching no staged form stays as it is. Several forms of one type can yield equal pairs,
    // which the inner grouping merges. The outer grouping then keeps a single main type per
    // FORM_CODE.
    if (db.updateDB(
            "drop table if exists " + t + ";create temp table " + t +
            "(FORM_CODE VARCHAR(20) not null, MAIN_FORM_CODE VARCHAR(20) not null, RELATION_IND VARCHAR(40) "
            ");"
            "insert into " +
            t +
            "(FORM_CODE,MAIN_FORM_CODE,RELATION_IND) select FORM_CODE,MAIN_FORM_CODE,"
            "RELATION_IND from " +
            p + ";update " + t + " set FORM_CODE=(select TAB_TYPE_CODE from " + r + " where FORM_CODE=" + t +
            ".FORM_CODE) where exists (select 1 from " + r + " where FORM_CODE=" + t + ".FORM_CODE);update " +
            t + " set MAIN_FORM_CODE=(select TAB_TYPE_CODE from " + r + " where FORM_CODE=" + t +
            ".MAIN_FORM_CODE) where exists (select 1 from " + r + " where FORM_CODE=" + t +
            ".MAIN_FORM_CODE);delete from " + p + ";insert into " + p +
            "(FORM_CODE,MAIN_FORM_CODE,RELATION_IND) select FORM_CODE,MAIN_FORM_CODE,RELATION_IND from "
            "(select * from " +
            t + " group by FORM_CODE,MAIN_FORM_CODE) group by FORM_CODE;") != 0)
        return false;
    // An open savepoint has to be released for the conversion to count; a failed release is
    // reported as a failed conversion.
    return !unit.IsOpen() || unit.Release();
}

// Replaces the stored relations of the table types that remain in staging as FORM_CODE. Relations
// of other types in RE_PRI_UNI_DEF are not touched.
std::string ImportPriUniRelations() {
    const std::string p = StagingTable(kStagedRelations);
    const std::string r = StagingTable(kStagedForms);
    CDatabaseHolder& db = GetSysEnv();
    // impFlag counts the sides whose table type is staged, starting from 0 because rows reinserted
    // by the conversion carry no flag. If A is staged and B is not, A to B ends at 1 and is
    // deleted; 2 means both sides are present.
    if (db.compileDB({"update " + p + " set impFlag=0",
                      "update " + p +
                          " set impFlag=impFlag+1 where FORM_CODE in (select TAB_TYPE_CODE from " + r + ")",
                      "update " + p +
                          " set impFlag=impFlag+1 where MAIN_FORM_CODE in (select TAB_TYPE_CODE from " + r +
                          ")",
                      "delete from " + p + " where impFlag<>2"}) != 0 ||
        db.compileDB({"delete from RE_PRI_UNI_DEF where FORM_CODE in (select FORM_CODE from " + p + ")",
                      "insert into RE_PRI_UNI_DEF(FORM_CODE, MAIN_FORM_CODE, RELATION_IND) select FORM_CODE, "
                      "MAIN_FORM_CODE, RELATION_IND from " +
                          p}) != 0)
        return BuildFailureReply("制度报表-处理主附表失败");
    return BuildSuccessReply();
}
