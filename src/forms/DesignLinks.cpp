/*
 * The indicator links of a design are rebuilt in RL_FORM_INDICATOR2 from its structure text. The
 * old links are deleted, the "sub" section yields the axes with their indicator sets, and the sets
 * are checked against IN_INDICATOR_SET. Then each axis gets its id and code pairs, from the "Norm"
 * section or from the stored set, and they are inserted. The steps hand back reply texts, and the
 * first one that differs from the success reply ends the rebuild and becomes its answer.
 */
#include "forms/DesignLinks.h"

#include <algorithm>
#include <set>

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"
#include "util/Text.h"

namespace {

constexpr const char* kLinksFailed = "更新表式引用指标表副本表失败";

// One axis of a sub-table that carries an indicator set.
struct AxisEntry {
    std::string subTableType;
    std::string sid;
    // "1" marks the column set of the sub-table and "2" its row set.
    std::string xyFlag;
    std::string setCode;
};

std::vector<AxisEntry> ReadAxisEntries(const std::string& structure) {
    std::vector<AxisEntry> axes;
    const Json::Value sub = ReadStructureSection(structure, "sub");
    if (!sub.isObject())
        return axes;
    for (const std::string& sid : sub.getMemberNames()) {
        // An entry holds the type, the column set and the row set in this order. An entry "S1" of
        // ["3","A","B"] gives two axes, S1/"1"/A and S1/"2"/B; an empty set gives none.
        const Json::Value& entry = sub[sid];
        const std::string type = ArrayElementText(entry, 0);
        const std::string columnSet = ArrayElementText(entry, 1);
        const std::string rowSet = ArrayElementText(entry, 2);
        if (!columnSet.empty())
            axes.push_back({type, sid, "1", columnSet});
        if (!rowSet.empty())
            axes.push_back({type, sid, "2", rowSet});
    }
    return axes;
}

// Appends the set codes of the axes that IN_INDICATOR_SET lacks, each once, in axis order; false when
// a read fails.
bool FindMissingSets(const std::vector<AxisEntry>& axes, StringList& missing) {
    for (const AxisEntry& axis : axes) {
        // This skips only sets already known to be missing, which keeps them from being named
        // twice; a set that exists is asked for again with each axis using it.
        if (std::find(missing.begin(), missing.end(), axis.setCode) != missing.end())
            continue;
        bool found = false;
        if (!GetSysEnv().tryHasRow(
                "select 1 from IN_INDICATOR_SET where ISET_CODE=" + QuoteSqlText(axis.setCode), found))
            return false;
        if (!found)
            missing.push_back(axis.setCode);
    }
    return true;
}

}  // namespace

Json::Value ReadStructureSection(const std::string& structure, const std::string& key) {
    // The section is fetched as text and then parsed. When it is absent the value stays null, so
    // callers test for an object before using it.
    std::string text;
    Json::Value section;
    if (GetJsonPathValue(text, key + "#", structure, 1))
        ParseJson(text, section);
    return section;
}

std::string ArrayElementText(const Json::Value& array, unsigned index) {
    // A short array, a value that is no array, and an element that is neither text nor number all
    // read as "", so callers need no checks of their own.
    if (!array.isArray() || index >= array.size())
        return "";
    const Json::Value& element = array[index];
    if (!element.isString() && !element.isNumeric())
        return "";
    std::string text;
    FormatJsonValue(text, element);
    return text;
}

std::string GetNormIndicatorType(const Json::Value& norm, const std::string& setCode,
                                 const std::string& indicatorCode) {
    // Each level is checked to be an object before a member is looked up, because jsoncpp does not
    // accept member access on other kinds of values.
    if (!norm.isObject() || !norm.isMember(setCode) || !norm[setCode].isObject() ||
        !norm[setCode].isMember(indicatorCode))
        return "";
    return ArrayElementText(norm[setCode][indicatorCode], 4);
}

std::string ReadNormSetIndicators(const Json::Value& norm, const std::string& setCode, RowList& pairs) {
    // A set that "Norm" does not describe is no error: it succeeds with no pairs added.
    if (!norm.isObject() || !norm.isMember(setCode) || !norm[setCode].isObject())
        return BuildSuccessReply();
    const Json::Value& indicators = norm[setCode];
    StringList ids;
    // The members are indicator codes, each with an array whose item 1 is the indicator id. Pairs
    // are appended before the check, so after a failure they may be incomplete and must not be
    // used.
    for (const std::string& code : indicators.getMemberNames()) {
        const std::string id = ArrayElementText(indicators[code], 1);
        pairs.push_back({id, code});
        if (id.empty())
            return BuildFailureReply("表式结构描述Norm项中指标id不能为空");
        ids.push_back(id);
    }
    // One query reads the ids of the whole set, and they are compared as numbers, not by spelling.
    std::set<long long> present;
    RowList stored;
    if (!GetSysEnv().tryGetRows(
            "select INDICATOR_ID from IN_INDICATOR where ISET_CODE=" + QuoteSqlText(setCode), stored))
        return BuildFailureReply(kLinksFailed);
    for (const StringList& row : stored)
        if (IsIntegerText(row[0]))
            present.insert(std::atoll(row[0].c_str()));
    // An id that is no integer names no indicator: it is refused with the missing ones.
    StringList missing;
    // With 5 stored, the ids 5, 9, x, 9 give the message "9,x": each refused id is named once, in
    // the order found.
    for (const std::string& id : ids)
        if ((!IsIntegerText(id) || !present.count(std::atoll(id.c_str()))) &&
            std::find(missing.begin(), missing.end(), id) == missing.end())
            missing.push_back(id);
    if (!missing.empty())
        return BuildFailureReply("表式结构描述Norm项中指标集" + setCode + "指标id：" +
                                 JoinTexts(missing, ",") + " 在系统中不存在");
    return BuildSuccessReply();
}

std::string InsertDesignIndicatorLinks(const std::string& formId, const std::string& sid,
                                       const std::string& xyFlag, const std::string& setCode,
                                       const RowList& pairs) {
    // Each pair must hold the id first and the code second, as both sources of pairs deliver them.
    RowList rows;
    for (const StringList& pair : pairs)
        rows.push_back({formId, sid, pair[0], pair[1], xyFlag, setCode});
    if (GetSysEnv().compileMulDB(
            "insert into RL_FORM_INDICATOR2(FORM_ID,SID,INDICATOR_ID,INDICATOR_CODE,XY_FLAG,"
            "ISET_CODE) values(?,?,?,?,?,?)",
            rows) != 0)
        return BuildFailureReply("插入表式引用指标表副本表失败");
    return BuildSuccessReply();
}

std::string RebuildDesignIndicatorLinks(const std::string& formId) {
    CGSysEnv& env = GetSysEnv();
    // The old links go first, so the new ones replace them instead of adding to them. A form
    // without a design row ends up with no links.
    if (env.compileDB("delete from RL_FORM_INDICATOR2 where form_id=?", {formId}) != 0)
        return BuildFailureReply(kLinksFailed);
    // A failed read must not pass for "no design": the design would be published without its links.
    RowList designs;
    if (!env.tryGetRows("select stru_desc from RE_FORM2 where form_id=" + QuoteSqlText(formId), designs))
        return BuildFailureReply(kLinksFailed);
    if (designs.empty())
        return BuildSuccessReply();
    const std::string& structure = designs[0][0];
    const std::vector<AxisEntry> axes = ReadAxisEntries(structure);
    StringList missingSets;
    // All axes are checked before the first insert, so one message can name every missing set.
    if (!FindMissingSets(axes, missingSets))
        return BuildFailureReply(kLinksFailed);
    if (!missingSets.empty())
        return BuildFailureReply("指标集" + JoinTexts(missingSets, ",") + "在系统中不存在");
    const Json::Value norm = ReadStructureSection(structure, "Norm");
    for (const AxisEntry& axis : axes) {
        // A fresh list for each axis, since reading "Norm" appends to it and the pairs of the
        // previous axis would otherwise be linked again.
        RowList pairs;
        if (axis.subTableType == "3" && axis.xyFlag == "2") {
            // The rows of such a sub-table are the whole row set.
            if (!env.tryGetRows("select indicator_id,code from IN_INDICATOR where ISET_CODE=" +
                                    QuoteSqlText(axis.setCode),
                                pairs))
                return BuildFailureReply(kLinksFailed);
        } else {
            // Success has one fixed text, so any other text is a failure message and is passed on
            // unchanged.
            std::string read = ReadNormSetIndicators(norm, axis.setCode, pairs);
            if (read != BuildSuccessReply())
                return read;
        }
        std::string inserted = InsertDesignIndicatorLinks(formId, axis.sid, axis.xyFlag, axis.setCode, pairs);
        if (inserted != BuildSuccessReply())
            return inserted;
    }
    return BuildSuccessReply();
}
