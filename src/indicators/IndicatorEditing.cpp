#include "indicators/IndicatorEditing.h"

#include <algorithm>
#include <cstdlib>

#include <json/json.h>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "db/TableColumns.h"
#include "env/SysEnv.h"
#include "indicators/IndicatorDeletes.h"
#include "indicators/IndicatorSetCopies.h"
#include "indicators/IndicatorSets.h"
#include "indicators/IndicatorStructure.h"
#include "indicators/SetCheckOut.h"
#include "indicators/SetRights.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"
#include "util/Text.h"
#include "util/TextReplace.h"

namespace {

constexpr const char* kGuidNeedsLetter = "统一编码首字符必须为字母";
constexpr const char* kCheckOutFailed = "复制当前指标集数据到副本表失败！";
constexpr const char* kIdTaken = "内部编码已经被使用，请重新指定!";
constexpr const char* kCodeTaken = "指标编码已被使用，请重新指定!";
constexpr long long kSubtreeToTheEnd = 100000000;

bool Succeeded(int result) {
    return result == 0;
}

bool IsJsonText(const std::string& parameter) {
    Json::Value root;
    return ParseJson(parameter, root);
}

// Older pages sent OTHERS with every quote escaped (\"C\",\"10\"); it is stored with plain quotes. A
// text of JSON strings keeps its own escapes: a quote inside a value stays escaped.
std::string UnescapeOthers(const std::string& others) {
    if (others.rfind("\\\"", 0) != 0)
        return others;
    return ReplaceAllText(others, "\\\"", "\"");
}

// The indicator file holds one indicator a line, its values between TABs: a value holding a TAB or a
// line end cannot be carried, and the file's import refuses it. Refused here in words, "" otherwise.
std::string RefuseUnfileableValues(const std::string& code, const std::string& name, const std::string& guid,
                                   const std::string& others) {
    const auto holdsControl = [](const std::string& text) {
        return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
    };
    if (holdsControl(code))
        return "指标编码不能含制表符或换行符";
    if (holdsControl(name))
        return "指标名称不能含制表符或换行符";
    if (holdsControl(guid))
        return "统一编码不能含制表符或换行符";
    StringList texts;
    if (ReadOthersTexts(others, texts) && std::any_of(texts.begin(), texts.end(), holdsControl))
        return "扩展列的值不能含制表符或换行符";
    return {};
}

// The next row's depth (the row's own depth when none follows) and the end of the row's subtree (the
// first later row that is not deeper; kSubtreeToTheEnd when the subtree runs to the end).
bool ReadSubtree(const std::string& set, long long seqNum, long long layer, long long& nextLayer,
                 long long& end) {
    const std::string s = std::to_string(seqNum), l = std::to_string(layer);
    RowList rows;
    if (!GetSysEnv().tryGetRows(" select ifnull( (select LAYER from IN_INDICATOR2 where ISET_CODE=" + set +
                                    " and SEQ_NUM>" + s + " order by SEQ_NUM limit 1), " + l +
                                    " ), ifnull( (select SEQ_NUM from IN_INDICATOR2 where ISET_CODE=" + set +
                                    " and SEQ_NUM>" + s + " and LAYER<=" + l +
                                    " order by SEQ_NUM limit 1), " + std::to_string(kSubtreeToTheEnd) + " ) ",
                                rows) ||
        rows.empty())
        return false;
    nextLayer = std::atoll(rows[0][0].c_str());
    end = std::atoll(rows[0][1].c_str());
    return true;
}

bool LiftSubtree(const std::string& set, long long from, long long end) {
    return Succeeded(GetSysEnv().updateDB(" update IN_INDICATOR2 set LAYER=LAYER-1 where ISET_CODE=" + set +
                                          " and SEQ_NUM>" + std::to_string(from) + " and SEQ_NUM<" +
                                          std::to_string(end) + " "));
}

// LAYER and SEQ_NUM of an indicator of the working copy, `found` false when it has no such indicator;
// false when it cannot be read.
bool ReadPlace(const std::string& set, const std::string& id, long long& layer, long long& seqNum,
               bool& found) {
    RowList rows;
    if (!GetSysEnv().tryGetRows(" select LAYER, SEQ_NUM from IN_INDICATOR2 where ISET_CODE=" + set +
                                    " and INDICATOR_ID=" + QuoteSqlText(id) + " ",
                                rows))
        return false;
    found = !rows.empty();
    if (found) {
        layer = std::atoll(rows[0][0].c_str());
        seqNum = std::atoll(rows[0][1].c_str());
    }
    return true;
}

// The parameter as one row of columns, without the named ones; every column must be one of the table.
bool ReadParameterRow(const std::string& parameter, const StringList& without, StringList& columns,
                      StringList& row) {
    RowList rows;
    bool named = false;
    if (!ParseJsonTableWithoutColumns(columns, rows, parameter, without) || rows.size() != 1 ||
        !CheckTableColumns("IN_INDICATOR2", columns, named) || !named)
        return false;
    row = rows[0];
    return true;
}

std::string ShiftOrMove(bool indent, const std::string& parameter);

// Whether the positions of a table of indicators (SEQ_NUM, LAYER, where it has them) are whole numbers
// or empty.
bool HoldsPositions(const StringList& columns, const RowList& rows) {
    for (size_t c = 0; c < columns.size(); ++c) {
        if (!EqualsNoCaseAscii(columns[c], "SEQ_NUM") && !EqualsNoCaseAscii(columns[c], "LAYER"))
            continue;
        for (const StringList& row : rows)
            if (c < row.size() && !row[c].empty() && !IsIdText(row[c]))
                return false;
    }
    return true;
}

}  // namespace

bool OpenWorkingCopyForEdit(const std::string& setCode, const std::string& checkOutFailure,
                            std::string& reply) {
    reply = RefuseSetWithoutRight(setCode);
    if (!reply.empty())
        return false;
    const int editor = CheckIndicatorSetEditor(setCode, 1);
    if (editor == 1) {
        reply = BuildFailureReply(kSetHeldByOther);
        return false;
    }
    if (editor < 0 || (editor == 0 && CheckOutIndicatorSet(setCode) != 1)) {
        reply = checkOutFailure;
        return false;
    }
    return true;
}

bool MakeIndicatorGuidUnique(const std::string& guid, const std::string& code, const std::string& setCode,
                             std::string& unique, const StringList& alsoTaken,
                             const std::string& indicatorId) {
    unique.clear();
    std::string candidate = guid;
    if (candidate.empty() && !code.empty())
        candidate = (code[0] >= '0' && code[0] <= '9') ? "B" + code : code;
    if (candidate.empty())
        return true;
    CGSysEnv& env = GetSysEnv();
    const std::string set = QuoteSqlText(setCode), other = " and CODE<>" + QuoteSqlText(code) + " ";
    // A unified code names one indicator in the whole dictionary: the codes of other sets (live or in
    // their working copies) count as taken. A code the indicator already holds stays as it is, so that
    // codes stored before this rule are never renamed by an unrelated edit.
    bool kept = false;
    if (!indicatorId.empty() && !env.tryHasRow("select 1 from IN_INDICATOR2 where ISET_CODE=" + set +
                                                   " and INDICATOR_ID=" + QuoteSqlText(indicatorId) +
                                                   " and INDICATOR_GUID=" + QuoteSqlText(candidate),
                                               kept))
        return false;
    const auto withOtherSets = [&](const std::string& test, bool otherSets) {
        std::string query = "select INDICATOR_GUID from IN_INDICATOR2 where ISET_CODE=" + set +
                            " and INDICATOR_GUID " + test + other;
        if (otherSets)
            query += " union all select INDICATOR_GUID from IN_INDICATOR where ISET_CODE<>" + set +
                     " and INDICATOR_GUID " + test +
                     " union all select INDICATOR_GUID from IN_INDICATOR2 where ISET_CODE<>" + set +
                     " and INDICATOR_GUID " + test;
        return query;
    };
    bool taken = std::find(alsoTaken.begin(), alsoTaken.end(), candidate) != alsoTaken.end();
    if (!taken && !env.tryHasRow(withOtherSets("=" + QuoteSqlText(candidate), !kept), taken))
        return false;
    if (!taken) {
        unique = candidate;
        return true;
    }
    RowList rows;
    if (!env.tryGetRows(
            withOtherSets("like " + QuoteSqlPattern(EscapeLikeText(candidate + "_") + "%") + " escape '\\'",
                          true),
            rows))
        return false;
    StringList similar = alsoTaken;
    for (const StringList& row : rows)
        similar.push_back(row[0]);
    long long next = 1;
    for (const std::string& existing : similar) {
        if (existing.size() <= candidate.size() ||
            existing.compare(0, candidate.size() + 1, candidate + "_") != 0)
            continue;
        const std::string rest = existing.substr(candidate.size() + 1);
        if (rest.find_first_not_of("0123456789") == std::string::npos && rest.size() < 18)
            next = std::max(next, std::atoll(rest.c_str()) + 1);
    }
    unique = candidate + "_" + std::to_string(next);
    return true;
}

std::string ResolveIndicatorLogicType(const std::string& setCode, const std::string& others,
                                      std::string& message) {
    StringList names;
    const int read = GetIndicatorSetOtherFields(setCode, names, 1);
    // A description that cannot be read is no set without extra columns: the type would go unset.
    if (read == kSetDescriptionUnread)
        message = "解析指标集结构描述失败！";
    if (read != 1)
        return {};
    return ResolveDataTypeCode(setCode, others, names, message);
}

std::string IndicatorCreateIndicator(const std::string& parameter) {
    const std::string failed = BuildFailureReply("添加失败");
    if (!IsJsonText(parameter))
        return failed;
    std::string setCode, id, others, code, name, seqNum, guid, layer;
    ReadKey(parameter, "iset_code#", setCode);
    ReadKey(parameter, "LAYER#", layer);
    ReadKey(parameter, "INDICATOR_ID#", id);
    ReadKey(parameter, "OTHERS#", others);
    ReadKey(parameter, "code#", code);
    ReadKey(parameter, "INDICATOR_NAME#", name);
    ReadKey(parameter, "seq_num#", seqNum);
    ReadKey(parameter, "indicator_guid#", guid);
    // Ids and positions are whole numbers compared as numbers: no text of 320 digits reaches SQL.
    if (name.empty() || !IsIdText(seqNum) || (!id.empty() && !IsIdText(id)) ||
        (!layer.empty() && !IsIdText(layer)))
        return failed;
    std::string reply;
    if (!OpenWorkingCopyForEdit(setCode, failed, reply))
        return reply;
    const std::string set = QuoteSqlText(setCode);
    CGSysEnv& env = GetSysEnv();
    // The working copy has no unique index: these reads are all that keeps an id or a code single.
    bool idTaken = false, codeTaken = false;
    if ((!id.empty() && !env.tryHasRow(" select INDICATOR_ID from IN_INDICATOR2 where ISET_CODE=" + set +
                                           " and INDICATOR_ID=" + QuoteSqlText(id) + " ",
                                       idTaken)) ||
        !env.tryHasRow(" select code from IN_INDICATOR2 where ISET_CODE=" + set +
                           " and code=" + QuoteSqlText(code) + " ",
                       codeTaken))
        return failed;
    if (idTaken)
        return BuildFailureReply(kIdTaken);
    if (codeTaken)
        return BuildFailureReply(kCodeTaken);
    std::string unified;
    if (!MakeIndicatorGuidUnique(guid, code, setCode, unified))
        return failed;
    if (unified.empty())
        return BuildFailureReply(kGuidNeedsLetter);
    others = UnescapeOthers(others);
    if (std::string refused = RefuseUnfileableValues(code, name, guid, others); !refused.empty())
        return BuildFailureReply(refused);
    std::string message;
    const std::string logicType = ResolveIndicatorLogicType(setCode, others, message);
    if (!message.empty())
        return BuildFailureReply("保存失败：" + message);
    StringList without{"OTHERS", "INDICATOR_GUID", "LOGIC_TYPE"};
    if (id.empty())
        without.push_back("INDICATOR_ID");
    StringList columns, row;
    if (!ReadParameterRow(parameter, without, columns, row) || columns.empty())
        return failed;
    if (!Succeeded(env.updateDB(" update IN_INDICATOR2 set SEQ_NUM=SEQ_NUM+1 where ISET_CODE=" + set +
                                " and SEQ_NUM>=" + seqNum + " ")))
        return failed;
    row.insert(row.end(), {others, logicType, unified});
    const std::string idValue =
        id.empty()
            ? "(select ifnull(max(INDICATOR_ID),0)+1 from IN_INDICATOR2 where ISET_CODE=" + set + " ), "
            : "";
    if (!Succeeded(env.compileDB(" insert into IN_INDICATOR2(" + JoinTexts(columns, ",") +
                                     (id.empty() ? ", INDICATOR_ID" : "") +
                                     ", OTHERS, LOGIC_TYPE, INDICATOR_GUID) values(" +
                                     JoinPlaceholders(columns.size()) + ", " + idValue + "?, ?, ? ) ",
                                 row)))
        return failed;
    return BuildSuccessReply("添加成功");
}

std::string IndicatorModifyIndicator(const std::string& parameter) {
    const std::string failed = BuildFailureReply("修改失败");
    if (!IsJsonText(parameter))
        return failed;
    std::string oldSet, oldId, setCode, id, others, code, name, seqNum, layer, guid;
    ReadKey(parameter, "OLD_ISET_CODE#", oldSet);
    ReadKey(parameter, "OLD_INDICATOR_ID#", oldId);
    ReadKey(parameter, "ISET_CODE#", setCode);
    ReadKey(parameter, "INDICATOR_ID#", id);
    ReadKey(parameter, "OTHERS#", others);
    ReadKey(parameter, "CODE#", code);
    ReadKey(parameter, "INDICATOR_NAME#", name);
    ReadKey(parameter, "seq_num#", seqNum);
    ReadKey(parameter, "layer#", layer);
    ReadKey(parameter, "indicator_guid#", guid);
    if (oldSet.empty() || oldId.empty() || setCode.empty() || name.empty() || !IsIdText(seqNum) ||
        !IsIdText(oldId) || (!id.empty() && !IsIdText(id)) || (!layer.empty() && !IsIdText(layer)))
        return failed;
    // The row is edited in its set's working copy: naming another set would write that set's code
    // into this one's copy.
    if (setCode != oldSet)
        return BuildFailureReply("指标只能在它所在的指标集里修改");
    std::string reply;
    if (!OpenWorkingCopyForEdit(oldSet, failed, reply))
        return reply;
    const std::string set = QuoteSqlText(oldSet);
    RowList counts;
    if (!GetSysEnv().tryGetRows(
            " select count(*)-" + seqNum + ", count(*) from IN_INDICATOR2 where ISET_CODE=" + set + " ",
            counts) ||
        counts.empty())
        return failed;
    if (std::atoll(counts[0][0].c_str()) < 0)
        return BuildFailureReply("指标顺序号不能超过指标总数" + counts[0][1]);
    const std::string newId = id.empty() ? oldId : id;
    const std::string notSelf = " and INDICATOR_ID<>" + QuoteSqlText(oldId);
    RowList clash;
    if (!GetSysEnv().tryGetRows(" select 1 from IN_INDICATOR2 where ISET_CODE=" + set +
                                    " and INDICATOR_ID=" + QuoteSqlText(newId) + notSelf +
                                    " union select 2 from IN_INDICATOR2 where ISET_CODE=" + set +
                                    " and INDICATOR_NAME=" + QuoteSqlText(name) + notSelf +
                                    " union select 3 from IN_INDICATOR2 where ISET_CODE=" + set +
                                    " and CODE=" + QuoteSqlText(code) + notSelf + " order by 1",
                                clash))
        return failed;
    if (!clash.empty())
        return BuildFailureReply(clash[0][0] == "1" ? kIdTaken : kCodeTaken);
    std::string unified;
    if (!MakeIndicatorGuidUnique(guid, code, oldSet, unified, {}, oldId))
        return failed;
    if (unified.empty())
        return BuildFailureReply(kGuidNeedsLetter);
    others = UnescapeOthers(others);
    if (std::string refused = RefuseUnfileableValues(code, name, guid, others); !refused.empty())
        return BuildFailureReply(refused);
    std::string message;
    const std::string logicType = ResolveIndicatorLogicType(oldSet, others, message);
    if (!message.empty())
        return BuildFailureReply("保存失败：" + message);
    long long oldLayer = 0, oldSeq = 0;
    bool placed = false;
    if (!ReadPlace(set, oldId, oldLayer, oldSeq, placed) || !placed)
        return failed;
    const long long target = std::atoll(seqNum.c_str());
    const long long distance = target - oldSeq;
    CGSysEnv& env = GetSysEnv();
    if (distance != 0) {
        long long nextLayer = 0, end = 0;
        if (!ReadSubtree(set, oldSeq, oldLayer, nextLayer, end))
            return failed;
        if (nextLayer > oldLayer && !LiftSubtree(set, oldSeq, end))
            return failed;
        bool found = false;
        if (!GetSysEnv().tryGetFirstCell(" select ifnull( (select LAYER from IN_INDICATOR2 where ISET_CODE=" +
                                             set + " and  SEQ_NUM=" + seqNum + "), 1) ",
                                         layer, found) ||
            !found)
            return failed;
        const std::string range = distance > 0 ? "-1 where ISET_CODE=" + set + " and SEQ_NUM>" +
                                                     std::to_string(oldSeq) + " and SEQ_NUM<=" + seqNum
                                               : "+1 where ISET_CODE=" + set + " and SEQ_NUM>=" + seqNum +
                                                     " and SEQ_NUM<" + std::to_string(oldSeq);
        if (!Succeeded(env.updateDB(" update IN_INDICATOR2 set SEQ_NUM=SEQ_NUM" + range + " ")))
            return failed;
    }
    std::string edited = parameter;
    if (id.empty())
        SetJsonPathValue("INDICATOR_ID#", JsonReplace, "\"" + oldId + "\"", edited);
    StringList columns, row;
    if (!ReadParameterRow(edited,
                          {"OLD_ISET_CODE", "OLD_INDICATOR_ID", "OTHERS", "SEQ_NUM", "LAYER",
                           "INDICATOR_GUID", "LOGIC_TYPE"},
                          columns, row) ||
        columns.empty())
        return failed;
    row.insert(row.end(), {others, logicType, seqNum, layer, unified, oldSet, oldId});
    if (!Succeeded(env.compileDB(
            " update IN_INDICATOR2 set " + JoinAssignments(columns) +
                ", OTHERS=?, LOGIC_TYPE=?, SEQ_NUM=?, LAYER=?,INDICATOR_GUID=? where ISET_CODE=? "
                "and INDICATOR_ID=? ",
            row)))
        return failed;
    return BuildSuccessReply("修改成功");
}

std::string IndicatorRemoveIndicator(const std::string& parameter) {
    const std::string failed = BuildFailureReply("删除失败");
    std::string setCode, id, includeLower;
    ReadKey(parameter, "ISET_CODE#", setCode);
    ReadKey(parameter, "INDICATOR_ID#", id);
    ReadKey(parameter, "include_lower#", includeLower);
    if (setCode.empty() || !IsIdText(id) || includeLower.empty())
        return failed;
    std::string reply;
    if (!OpenWorkingCopyForEdit(setCode, failed, reply))
        return reply;
    const std::string set = QuoteSqlText(setCode);
    long long layer = 0, seqNum = 0, nextLayer = 0, end = 0;
    bool placed = false;
    if (!ReadPlace(set, id, layer, seqNum, placed) || !placed ||
        !ReadSubtree(set, seqNum, layer, nextLayer, end))
        return failed;
    CGSysEnv& env = GetSysEnv();
    const std::string s = std::to_string(seqNum), e = std::to_string(end);
    if (includeLower == "1") {
        if (!Succeeded(env.deleteDB(" delete from IN_INDICATOR2 where ISET_CODE=" + set +
                                    " and SEQ_NUM>=" + s + " and SEQ_NUM<" + e + " ")))
            return failed;
        if (end != kSubtreeToTheEnd &&
            !Succeeded(env.updateDB(" update IN_INDICATOR2 set SEQ_NUM=SEQ_NUM-" +
                                    std::to_string(end - seqNum) + " where ISET_CODE=" + set +
                                    " and SEQ_NUM>=" + e + " ")))
            return failed;
    } else {
        if (nextLayer > layer && !LiftSubtree(set, seqNum, end))
            return failed;
        if (!Succeeded(env.updateDB(" update IN_INDICATOR2 set SEQ_NUM=SEQ_NUM-1 where ISET_CODE=" + set +
                                    " and SEQ_NUM>" + s + " ")) ||
            DeleteWorkingCopyIndicators(setCode, 1, id) != 1)
            return failed;
    }
    return BuildSuccessReply("删除成功");
}

std::string IndicatorRemoveAllIndicator(const std::string& parameter) {
    const std::string failed = BuildFailureReply("删除失败");
    std::string setCode;
    ReadKey(parameter, "ISET_CODE#", setCode);
    if (setCode.empty())
        return failed;
    std::string reply;
    if (!OpenWorkingCopyForEdit(setCode, failed, reply))
        return reply;
    if (DeleteWorkingCopyIndicators(setCode, 1, "") != 1)
        return failed;
    return BuildSuccessReply("删除成功");
}

namespace {

std::string ShiftOrMove(bool indent, const std::string& parameter) {
    const std::string refused = BuildBadParameterReply();
    std::string setCode, id;
    ReadKey(parameter, "iset_code#", setCode);
    ReadKey(parameter, "indicator_id#", id);
    if (setCode.empty() || !IsIdText(id))
        return refused;
    std::string reply;
    if (!OpenWorkingCopyForEdit(setCode, BuildFailureReply(kCheckOutFailed), reply))
        return reply;
    const std::string set = QuoteSqlText(setCode);
    long long layer = 0, seqNum = 0;
    bool placed = false;
    const std::string failed = BuildFailureReply(indent ? "缩进失败" : "回退失败");
    if (!ReadPlace(set, id, layer, seqNum, placed))
        return failed;
    if (!placed)
        return refused;
    if (!indent && layer == 1)
        return BuildFailureReply("当前指标已经是第一级，不允许回退");
    if (indent && seqNum == 1)
        return BuildFailureReply("当前指标是第一个指标，不允许缩进");
    const std::string n = std::to_string(indent ? layer + 1 : layer - 1), s = std::to_string(seqNum);
    RowList neighbours;
    if (!GetSysEnv().tryGetRows(
            " select * from (select (" + n + "-layer)>1,1 from in_indicator2 where iset_code=" + set +
                " and seq_num<" + s + " order by seq_num desc limit 1) union select * from (select (layer-" +
                n + ")>1,2 from in_indicator2 where iset_code=" + set + " and seq_num>" + s +
                " order by seq_num limit 1)",
            neighbours))
        return failed;
    for (const StringList& row : neighbours) {
        if (row[0] != "1")
            continue;
        if (row[1] == "1")
            return BuildFailureReply(indent ? "缩进后将与前一个指标相差两级或以上，不允许缩进"
                                            : "回退后将与前一个指标相差两级或以上，不允许回退");
        return BuildFailureReply(indent ? "缩进后将与后一个指标相差两级或以上，不允许缩进"
                                        : "回退后将与后一个指标相差两级或以上，不允许回退");
    }
    if (!Succeeded(GetSysEnv().updateDB(std::string(" update in_indicator2 set layer=layer") +
                                        (indent ? "+1" : "-1") + " where iset_code=" + set +
                                        " and indicator_id=" + QuoteSqlText(id))))
        return failed;
    return BuildSuccessReply("成功");
}

}  // namespace

std::string IndicatorBack(const std::string& parameter) {
    return ShiftOrMove(false, parameter);
}

std::string IndicatorIndent(const std::string& parameter) {
    return ShiftOrMove(true, parameter);
}

std::string IndicatorSaveIndicator(const std::string& parameter) {
    const std::string refused = BuildBadParameterReply();
    std::string setCode, content;
    if (!IsJsonText(parameter))
        return refused;
    ReadKey(parameter, "iset_code#", setCode);
    ReadKey(parameter, "content#", content);
    if (setCode.empty() || content.empty())
        return refused;
    std::string reply;
    if (!OpenWorkingCopyForEdit(setCode, BuildFailureReply(kCheckOutFailed), reply))
        return reply;
    StringList columns;
    RowList rows;
    auto find = [&](const char* name) {
        for (size_t i = 0; i < columns.size(); ++i)
            if (EqualsNoCaseAscii(columns[i], name))
                return static_cast<int>(i);
        return -1;
    };
    // Each row carries its INDICATOR_ID once more at its end, bound to the statement's last parameter.
    if (!ParseJsonTable(columns, rows, content) || find("INDICATOR_ID") < 0 ||
        !ParseJsonTableWithoutColumns(columns, rows, content, {}, {"INDICATOR_ID"}) || rows.empty())
        return refused;
    bool named = false;
    if (!CheckTableColumns("IN_INDICATOR2", columns, named))
        return BuildFailureReply("保存指标失败！");
    if (!named)
        return refused;
    const int codeAt = find("CODE"), nameAt = find("INDICATOR_NAME"), idAt = find("INDICATOR_ID"),
              othersAt = find("OTHERS"), typeAt = find("LOGIC_TYPE"), guidAt = find("INDICATOR_GUID");
    if (codeAt < 0 || nameAt < 0 || idAt < 0)
        return refused;
    // Ids and positions are whole numbers: a text or a real would be stored as it came.
    if (!HoldsPositions(columns, rows) ||
        std::any_of(rows.begin(), rows.end(), [&](const StringList& row) { return !IsIdText(row[idAt]); }))
        return refused;
    for (const StringList& row : rows) {
        if (TrimAsciiSpace(row[codeAt]).empty())
            return BuildFailureReply("指标编码不能为空！");
        if (TrimAsciiSpace(row[nameAt]).empty())
            return BuildFailureReply("指标名称不能为空！");
        if (std::string refused =
                RefuseUnfileableValues(row[codeAt], row[nameAt], guidAt >= 0 ? row[guidAt] : "",
                                       othersAt >= 0 ? UnescapeOthers(row[othersAt]) : "");
            !refused.empty())
            return BuildFailureReply(refused);
    }
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = i + 1; j < rows.size(); ++j)
            if (rows[i][codeAt] == rows[j][codeAt])
                return BuildFailureReply("指标编码'" + rows[i][codeAt] + "'重复！");
    std::string codes, ids;
    for (const StringList& row : rows) {
        codes += (codes.empty() ? "" : ",") + QuoteSqlText(row[codeAt]);
        ids += (ids.empty() ? "" : ",") + QuoteSqlText(row[idAt]);
    }
    const std::string set = QuoteSqlText(setCode);
    std::string repeated;
    bool isRepeated = false;
    if (!GetSysEnv().tryGetFirstCell(" select CODE from IN_INDICATOR2 where ISET_CODE=" + set +
                                         " and CODE in (" + codes + ") and INDICATOR_ID not in (" + ids +
                                         ") ",
                                     repeated, isRepeated))
        return BuildFailureReply("保存指标失败！");
    if (isRepeated)
        return BuildFailureReply("指标编码'" + repeated + "'重复！");
    if (othersAt >= 0) {
        StringList names;
        if (GetIndicatorSetOtherFields(setCode, names, 1) != 1)
            return BuildFailureReply("解析指标集结构描述失败！");
        // The resolved type needs a column of the batch to go to.
        if (typeAt < 0) {
            columns.push_back("LOGIC_TYPE");
            for (StringList& row : rows)
                row.insert(row.end() - 1, "");
        }
        const int logicAt = typeAt >= 0 ? typeAt : static_cast<int>(columns.size()) - 1;
        StringList assigned;
        for (StringList& row : rows) {
            row[othersAt] = UnescapeOthers(row[othersAt]);
            std::string message;
            const std::string logicType = ResolveDataTypeCode(setCode, row[othersAt], names, message);
            if (!message.empty())
                return BuildFailureReply("保存失败：" + message);
            row[logicAt] = logicType;
            if (guidAt >= 0) {
                // Codes given out earlier in this batch count as taken too.
                std::string unified;
                if (!MakeIndicatorGuidUnique(row[guidAt], row[codeAt], setCode, unified, assigned, row[idAt]))
                    return BuildFailureReply("保存指标失败！");
                row[guidAt] = unified;
                if (row[guidAt].empty())
                    return BuildFailureReply(kGuidNeedsLetter);
                assigned.push_back(row[guidAt]);
            }
        }
    }
    if (!Succeeded(GetSysEnv().compileMulDB(" update IN_INDICATOR2 set " + JoinAssignments(columns) +
                                                " where iset_code=" + set + " and indicator_id=? ",
                                            rows)))
        return BuildFailureReply("保存指标失败！");
    return BuildSuccessReply("成功");
}

std::string CreateSetIndicators(const std::string& parameter) {
    const std::string failed = BuildFailureReply();
    std::string setCode, table;
    if (!IsJsonText(parameter))
        return failed;
    ReadKey(parameter, "ISET_CODE#", setCode);
    ReadKey(parameter, "INDICATOR#", table);
    StringList columns;
    RowList rows;
    if (!ParseJsonTableWithoutColumns(columns, rows, table, {"ISET_CODE", "INDICATOR_ID"}))
        return failed;
    if (columns.empty() || rows.empty())
        return BuildSuccessReply();
    bool named = false;
    if (!CheckTableColumns("IN_INDICATOR", columns, named) || !named || !HoldsPositions(columns, rows))
        return failed;
    const std::string set = QuoteSqlText(setCode);
    if (!Succeeded(GetSysEnv().compileMulDB(" insert into IN_INDICATOR(" + JoinTexts(columns, ",") +
                                                ", ISET_CODE, INDICATOR_ID) values( " +
                                                JoinPlaceholders(columns.size()) + ", " + set +
                                                ",(select ifnull(max(INDICATOR_ID),0)+1 from IN_INDICATOR "
                                                "where ISET_CODE=" +
                                                set + " ) ) ",
                                            rows)))
        return failed;
    return BuildSuccessReply("添加成功");
}

std::string IndicatorSetCreateIndicatorSet(const std::string& parameter) {
    const std::string inserted = CreateSetIndicators(parameter);
    if (EqualsNoCaseAscii(inserted, BuildFailureReply()))
        return BuildFailureReply("失败");
    // Only the member spelt "Indicator" leaves: another spelling stays and fails the set creation as a
    // column the set table lacks, so that the whole creation rolls back.
    Json::Value root;
    std::string edited = parameter;
    if (ParseJson(parameter, root) && root.isObject() && root.isMember("Indicator")) {
        root.removeMember("Indicator");
        WriteJsonStyled(root, edited);
    }
    return IndicatorSetCreateIndicatorSetBase(edited);
}
