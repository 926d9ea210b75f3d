/*
 * Decides whether the design of a form may be published, and answers two listings about forms. A
 * design is read from RE_FORM2 and RL_FORM_INDICATOR2, a published form from RE_FORM and
 * RL_FORM_INDICATOR; forms that share a TAB_TYPE_CODE are of the same kind. ValidateDesignSubmit
 * first holds the design against the form's own published version if reports exist, then passes
 * every other form of the kind to CompareWithSameKindForm until one refuses. These checks only
 * read, and a query that fails counts as a refusal.
 */
#include "forms/SameKindForms.h"

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "db/TableColumns.h"
#include "env/SysEnv.h"
#include "forms/FormRemoval.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"
#include "util/Text.h"

namespace {

constexpr const char* kSubmitRefused = "表式提交失败！";
constexpr const char* kSameKindRefused = "与同类表式作校验失败";

// The label goes into messages only. Any flag other than "1", an empty one included, gets the
// second label.
std::string AxisName(const std::string& xyFlag) {
    return xyFlag == "1" ? "宾栏" : "主栏";
}

// Type "1" is the one-dimensional table, as the messages of ValidateDesignSubmit show. A type
// outside "1" to "5" belongs to neither group and so triggers neither of its refusals.
bool IsTwoDimensional(const std::string& type) {
    return type == "2" || type == "3" || type == "4" || type == "5";
}

// The rows of a query deciding whether a design may be published; false when it fails, which refuses
// the publication rather than letting a check pass unseen.
bool ReadRows(const std::string& sql, RowList& rows) {
    return GetSysEnv().tryGetRows(sql, rows);
}

// The sub-tables linked both by the design of the form and by the published form `otherForm`.
bool ReadCommonSubTables(const std::string& form, const std::string& otherForm, RowList& rows) {
    // Both arguments must already be quoted SQL texts. They may be the same form: the two tables
    // differ, so its design then meets its own published version.
    return ReadRows("select distinct SID from RL_FORM_INDICATOR2 where FORM_ID=" + form +
                        " and SID in (select distinct SID from RL_FORM_INDICATOR where FORM_ID=" + otherForm +
                        ")",
                    rows);
}

// The text without its trailing ";".
std::string WithoutTrailingSemicolons(std::string text) {
    // The messages are gathered with a ";" after each one, so "a;b;" becomes "a;b" for the reply.
    while (!text.empty() && text.back() == ';')
        text.pop_back();
    return text;
}

// The sub-table type of the SID in a "sub" text (or, with `inSub`, in a whole description).
bool ReadSubTableType(const std::string& text, const std::string& path, std::string& type) {
    if (!GetJsonPathValue(type, path, text, 1))
        return false;
    // Types are compared as text, so a stray space around one would make equal types look
    // different.
    type = TrimAsciiSpace(type);
    return true;
}

// The indicator attributes that must agree, compared with IS NOT so that a NULL on one side counts.
std::string AttributesDiffer(const std::string& keyColumn) {
    // The terms are joined by "or" without brackets, so the text has to be the whole where
    // condition or be bracketed by the caller. keyColumn is the identifying column that the lookup
    // did not use: CODE when the rows were found by id, INDICATOR_ID when they were found by code.
    return "T1." + keyColumn + " IS NOT T2." + keyColumn +
           " or T1.INDICATOR_NAME IS NOT T2.INDICATOR_NAME or T1.INDICATOR_GUID IS NOT T2.INDICATOR_GUID or "
           "T1.LOGIC_TYPE IS NOT T2.LOGIC_TYPE or T1.LAYER IS NOT T2.LAYER or T1.OTHERS IS NOT T2.OTHERS";
}

}  // namespace

std::string ValidateDesignSubmit(const std::string& formId) {
    const std::string refused = BuildFailureReply(kSubmitRefused);
    const std::string form = QuoteSqlText(formId);
    CGSysEnv& env = GetSysEnv();
    std::string tabTypeId;
    bool found = false;
    // FindPeriodsWithReports takes the id of the table type, so the form's type code is turned
    // into it first. A form without a row in RE_FORM yields no code, hence no id, and is refused
    // here.
    if (!env.tryGetFirstCell(
            " select TAB_TYPE_ID from RE_TAB_TYPE where TAB_TYPE_CODE=(select TAB_TYPE_CODE from RE_FORM "
            "where FORM_ID=" +
                form + ") ",
            tabTypeId, found) ||
        !found)
        return refused;
    std::string periods;
    if (!FindPeriodsWithReports(tabTypeId, periods))
        return refused;
    // The change of type is refused only because reported data would no longer fit the table, so
    // without reports the block is skipped.
    if (!periods.empty()) {
        std::string published, design;
        bool designFound = false;
        if (!env.tryGetFirstCell("select STRU_DESC from RE_FORM where FORM_ID=" + form + " ", published,
                                 found) ||
            !env.tryGetFirstCell("select STRU_DESC from RE_FORM2 where FORM_ID=" + form + " ", design,
                                 designFound) ||
            !found || !designFound)
            return refused;
        std::string oldSub, newSub;
        // The results are not tested here. Each common sub-table is looked up in these texts
        // below, and a type that cannot be read there refuses the publication.
        GetJsonPathValue(oldSub, "sub#", published, 1);
        GetJsonPathValue(newSub, "sub#", design, 1);
        RowList common;
        if (!ReadCommonSubTables(form, form, common))
            return refused;
        // Only sub-tables present on both sides are compared; one that the design adds or drops is
        // not tested here.
        for (const StringList& row : common) {
            const std::string& sid = row[0];
            std::string oldType, newType;
            if (!ReadSubTableType(oldSub, sid + "#!0#", oldType) ||
                !ReadSubTableType(newSub, sid + "#!0#", newType))
                return refused;
            // Only a change between one and two dimensions is refused: "1" to "3" stops here and
            // "4" to "1" at the next test, while "2" to "4" passes.
            if (oldType == "1" && IsTwoDimensional(newType))
                return BuildFailureReply("当前表式的子表" + sid +
                                         "由一维表改为二维表，请先删除数据再作此操作；有数据的报告期有：" +
                                         periods);
            if (newType == "1" && IsTwoDimensional(oldType))
                return BuildFailureReply("当前表式的子表" + sid +
                                         "由二维表改为一维表，请先删除数据再作此操作；有数据的报告期有：" +
                                         periods);
        }
    }
    // The form itself is left out, because its design may differ from its own published version,
    // which it is about to replace.
    RowList others;
    if (!ReadRows(
            " select FORM_ID,FORM_CODE from RE_FORM where TAB_TYPE_CODE=( select TAB_TYPE_CODE from RE_FORM "
            "where FORM_ID=" +
                form + " ) and FORM_ID<>" + form + " ",
            others))
        return refused;
    for (const StringList& other : others) {
        std::string compared = CompareWithSameKindForm(formId, other[0], other[1]);
        // The reply text is the only signal: anything but the exact success text is a refusal,
        // which is handed on unchanged, and the forms after it are not looked at.
        if (compared != BuildSuccessReply())
            return compared;
    }
    return BuildSuccessReply();
}

std::string CompareWithSameKindForm(const std::string& formId, const std::string& otherFormId,
                                    const std::string& otherFormCode) {
    const std::string refused = BuildFailureReply(kSameKindRefused);
    const std::string form = QuoteSqlText(formId);
    const std::string other = QuoteSqlText(otherFormId);
    RowList descriptions, common;
    // nOrder fixes which row is which: row 0 is the design, row 1 the other form's published
    // description. Fewer than two rows means that one of them does not exist, and the indexing
    // below relies on both.
    if (!ReadRows(" select STRU_DESC from (select STRU_DESC,1 as nOrder from RE_FORM2 where FORM_ID=" + form +
                      " UNION ALL select STRU_DESC,2 as nOrder from RE_FORM where FORM_ID=" + other +
                      " ) order by nOrder",
                  descriptions) ||
        descriptions.size() < 2 || !ReadCommonSubTables(form, other, common))
        return refused;
    for (const StringList& row : common) {
        const std::string& sid = row[0];
        std::string newType, otherType;
        if (!ReadSubTableType(descriptions[0][0], "sub#" + sid + "#!0#", newType) ||
            !ReadSubTableType(descriptions[1][0], "sub#" + sid + "#!0#", otherType))
            return refused;
        // This is stricter than the test against the form's own published version: "2" against "3"
        // is refused here, although both are two-dimensional.
        if (newType != otherType)
            return BuildFailureReply("当前表式的子表" + sid + "与同类表式" + otherFormCode + "的子表" + sid +
                                     "的类型不一致");
    }

    std::string setMessages;
    RowList sets;
    // Pairs the indicator sets that stand on the same sub-table and the same axis but have
    // different codes, and keeps those whose structures differ. Equal codes need no test, since
    // both sides then refer to the same set. `distinct` matters because a set is linked once per
    // indicator and the same pair would otherwise come back many times.
    if (!ReadRows("select distinct T1.ISET_CODE,T2.ISET_CODE,T1.SID,T1.XY_FLAG from (select R.ISET_CODE as "
                  "ISET_CODE,"
                  "STRU_DESC,SID,XY_FLAG from RL_FORM_INDICATOR2 R,IN_INDICATOR_SET I where FORM_ID=" +
                      form +
                      " and R.ISET_CODE=I.ISET_CODE) T1, (select R.ISET_CODE as "
                      "ISET_CODE,STRU_DESC,SID,XY_FLAG from "
                      "RL_FORM_INDICATOR R,IN_INDICATOR_SET I where FORM_ID=" +
                      other +
                      " and R.ISET_CODE=I.ISET_CODE) T2 where T1.sid=T2.sid and T1.XY_FLAG=T2.XY_FLAG and "
                      "T1.ISET_CODE<>T2.ISET_CODE and T1.STRU_DESC<>T2.STRU_DESC",
                  sets))
        return refused;
    for (const StringList& row : sets) {
        const std::string axis = AxisName(row[3]);
        setMessages += "当前表式子表" + row[2] + axis + "指标集[" + row[0] + "]的结构与同类表式" +
                       otherFormCode + "的子表" + row[2] + axis + "指标集[" + row[1] + "]的结构不一致;";
    }
    // All differing sets are reported together, but the indicators are compared only once the
    // structures agree.
    if (!setMessages.empty())
        return BuildFailureReply(WithoutTrailingSemicolons(setMessages));

    std::string messages;
    RowList sameIds;
    // Finds indicators with the same id on the same sub-table and axis that come from different
    // sets. Within one set the id would lead to the same IN_INDICATOR entry on both sides, so
    // there would be nothing to compare.
    if (!ReadRows(
            "select distinct T1.ISET_CODE,T2.ISET_CODE,T1.INDICATOR_ID,T1.SID,T1.XY_FLAG from (select "
            "ISET_CODE,"
            "INDICATOR_ID,SID,XY_FLAG from RL_FORM_INDICATOR2 where FORM_ID=" +
                form +
                ") T1, (select ISET_CODE,INDICATOR_ID,SID,XY_FLAG from RL_FORM_INDICATOR where FORM_ID=" +
                other +
                ") T2 where T1.sid=T2.sid and T1.XY_FLAG=T2.XY_FLAG and T1.INDICATOR_ID=T2.INDICATOR_ID and "
                "T1.ISET_CODE<>T2.ISET_CODE",
            sameIds))
        return refused;
    for (const StringList& row : sameIds) {
        const std::string columns = "CODE,INDICATOR_NAME,INDICATOR_GUID,LOGIC_TYPE,LAYER,OTHERS";
        RowList differing;
        // Fetches the indicator by its id from each of the two sets and returns a row only if an
        // attribute differs. CODE is among the attributes, so one id standing for "A1" in one set
        // and "B1" in the other is reported with both codes.
        if (!ReadRows(
                "select T1.CODE,T2.CODE from (select " + columns + " from IN_INDICATOR where ISET_CODE = " +
                    QuoteSqlText(row[0]) + " and INDICATOR_ID=" + QuoteSqlText(row[2]) + ") T1, (select " +
                    columns + " from IN_INDICATOR where ISET_CODE = " + QuoteSqlText(row[1]) +
                    " and INDICATOR_ID=" + QuoteSqlText(row[2]) + ") T2 where " + AttributesDiffer("CODE"),
                differing))
            return refused;
        // One message per pair is enough, so only the first differing row is used. Messages pile
        // up here and in the next loop so that the user sees all conflicts in one reply.
        if (!differing.empty()) {
            const std::string axis = AxisName(row[4]);
            messages += "当前表式的子表" + row[3] + axis + "指标" + differing[0][0] + "与同类表式" +
                        otherFormCode + "的子表" + row[3] + axis + "指标" + differing[0][1] +
                        "的指标id相同，而指标属性不一致;";
        }
    }
    RowList sameCodes;
    // The counterpart of the id test: the same code on the same sub-table and axis, but from
    // different sets and with different ids. Pairs whose ids agree were already handled above, and
    // the unequal ids keep them from being reported twice.
    if (!ReadRows(
            "select distinct T1.ISET_CODE,T2.ISET_CODE,T1.INDICATOR_CODE,T1.SID,T1.XY_FLAG from (select "
            "ISET_CODE,"
            "INDICATOR_ID,INDICATOR_CODE,SID,XY_FLAG from RL_FORM_INDICATOR2 where FORM_ID=" +
                form +
                ") T1, (select ISET_CODE,INDICATOR_ID,INDICATOR_CODE,SID,XY_FLAG from RL_FORM_INDICATOR "
                "where "
                "FORM_ID=" +
                other +
                ") T2 where T1.sid=T2.sid and T1.XY_FLAG=T2.XY_FLAG and T1.INDICATOR_CODE=T2.INDICATOR_CODE "
                "and "
                "T1.INDICATOR_ID<>T2.INDICATOR_ID and T1.ISET_CODE<>T2.ISET_CODE",
            sameCodes))
        return refused;
    for (const StringList& row : sameCodes) {
        const std::string columns = "INDICATOR_ID,INDICATOR_NAME,INDICATOR_GUID,LOGIC_TYPE,LAYER,OTHERS";
        RowList differing;
        // Here the lookup goes by code, so INDICATOR_ID takes the place of CODE among the
        // attributes compared.
        if (!ReadRows("select T1.INDICATOR_ID,T2.INDICATOR_ID from (select " + columns +
                          " from IN_INDICATOR where ISET_CODE = " + QuoteSqlText(row[0]) +
                          " and CODE=" + QuoteSqlText(row[2]) + ") T1, (select " + columns +
                          " from IN_INDICATOR where ISET_CODE = " + QuoteSqlText(row[1]) + " and CODE=" +
                          QuoteSqlText(row[2]) + ") T2 where " + AttributesDiffer("INDICATOR_ID"),
                      differing))
            return refused;
        if (!differing.empty()) {
            const std::string axis = AxisName(row[4]);
            messages += "当前表式的子表" + row[3] + axis + "指标" + row[2] + "与同类表式" + otherFormCode +
                        "的子表" + row[3] + axis + "指标" + row[2] + "的指标编码相同，而指标属性不一致;";
        }
    }
    if (!messages.empty())
        return BuildFailureReply(WithoutTrailingSemicolons(messages));
    return BuildSuccessReply();
}

std::string ReportDesignFindRptFormOfaKind(const std::string& parameter) {
    const std::string refused = BuildFailureReply("获取同类表式失败！");
    std::string formId, field;
    RowList rows;
    // `field` is itself JSON text, a list of rows whose first entries are the column names wanted.
    // An empty list is refused, as the select would have no columns.
    if (!GetJsonPathValue(formId, "form_id#", parameter, 1) ||
        !GetJsonPathValue(field, "field#", parameter, 1) || !IsIdText(formId) ||
        !ParseJsonRows(rows, field) || rows.empty())
        return refused;
    const StringList columns = FirstTexts(rows);
    // A name that is no column of RE_FORM never reaches the statement: the reply is the empty text of a
    // failed query.
    bool named = false;
    // The names are joined into the select as they are, so each must be a column of RE_FORM. The
    // sizes differ when a row gave no first text, which would otherwise shorten the column list
    // unnoticed.
    if (columns.size() != rows.size() || !CheckTableColumns("RE_FORM", columns, named) || !named)
        return "";
    const std::string form = QuoteSqlText(formId);
    return GetSysEnv().queryToJson(
        " select " + JoinTexts(columns, ",") +
            " from RE_FORM where TAB_TYPE_CODE in ( select TAB_TYPE_CODE from RE_FORM where "
            "FORM_ID=" +
            form + " ) and FORM_ID<>" + form + " ",
        2, 0);
}

std::string ReportDesignFindRptFormValidateInfo(const std::string& parameter) {
    const std::string refused = BuildFailureReply("获取表式验证情况失败！");
    std::string ids;
    RowList rows;
    if (!GetJsonPathValue(ids, "form_id#", parameter, 1) || ids.empty() || !ParseJsonRows(rows, ids))
        return refused;
    std::string items;
    for (const StringList& row : rows) {
        // The conditional yields a temporary copy, which the const reference keeps alive to the
        // end of the loop body. An empty row is counted under the empty id rather than skipped, so
        // the reply keeps one entry per requested row.
        const std::string& id = row.empty() ? std::string() : row[0];
        long long count = 0;
        // One count per id; a single failed count drops the whole reply, so a partial list is not
        // mistaken for a complete one.
        if (!GetSysEnv().tryGetCount(
                " select count(*) from AP_COMPARE_DATA2 where IF_MODIFY=1 and OWNER_TYPE=2 and OWNER_CODE=" +
                    QuoteSqlText(id),
                count))
            return refused;
        // An id that is no integer goes in as a JSON string, so that no id can break the reply.
        items += (items.empty() ? "[" : ",[") + (IsIntegerText(id) ? id : QuoteJsonText(id)) + "," +
                 std::to_string(count) + "]";
    }
    // Each entry is a pair of id and count: id 12 with 3 rows and id a1 with none give
    // "value":[[12,3],["a1",0]].
    return "{\"state\":\"1\",\"value\":[" + items + "]}";
}
