#include "reportdata/DeclaredPlaces.h"

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "indicators/DeclaredScales.h"
#include "json/JsonPath.h"
#include "reportdata/DecimalRounding.h"
#include "util/AsciiText.h"
#include "util/NumberText.h"

bool CCellPlaces::ReadForTabType(const std::string& tabTypeId, const std::string& period) {
    places.clear();
    held.clear();
    listed.clear();
    if (!IsIdText(tabTypeId))
        return false;
    return ReadForm("select F.STRU_DESC, F.FORM_CODE, F.FORM_NAME from RE_FORM F, RE_TAB_TYPE T where "
                    "F.TAB_TYPE_CODE = T.TAB_TYPE_CODE and T.TAB_TYPE_ID = " +
                    tabTypeId + " and F.BEGIN_DATE <= " + QuoteSqlText(period) +
                    " order by F.BEGIN_DATE desc, F.FORM_ID desc limit 1");
}

bool CCellPlaces::ReadForFormCode(const std::string& formCode) {
    places.clear();
    held.clear();
    listed.clear();
    return ReadForm("select STRU_DESC, FORM_CODE, FORM_NAME from RE_FORM where FORM_CODE = " +
                    QuoteSqlText(formCode));
}

bool CCellPlaces::ReadForm(const std::string& sql) {
    formCode.clear();
    formName.clear();
    axes.clear();
    RowList rows;
    if (!GetSysEnv().tryGetRows(sql, rows))
        return false;
    if (rows.empty() || rows[0].size() < 3)
        return true;
    formCode = rows[0][1];
    formName = rows[0][2];
    return ReadStructure(rows[0][0]);
}

namespace {

// The ids of the members the form gives an indicator set (its "Norm" entries: [order, id, ...]), as a
// SQL list; false when the structure lists no members of the set (it then holds the set's all).
bool ReadFormMemberIds(const Json::Value& des, const std::string& set, std::string& ids) {
    const Json::Value& members = des["Norm"].isObject() ? des["Norm"][set] : Json::Value();
    ids.clear();
    if (set.empty() || !members.isObject())
        return false;
    for (const std::string& code : members.getMemberNames()) {
        const Json::Value& entry = members[code];
        if (!entry.isArray() || entry.size() < 2)
            continue;
        const std::string id = entry[1].isString()     ? entry[1].asString()
                               : entry[1].isIntegral() ? std::to_string(entry[1].asLargestInt())
                                                       : std::string();
        if (IsIdText(id))
            ids += (ids.empty() ? "" : ",") + id;
    }
    return true;
}

// The floating sub-table's kind: its rows are the user's, numbered from 1.
constexpr const char* kFloatingKind = "4";

}  // namespace

bool CCellPlaces::ReadStructure(const std::string& structure) {
    held.clear();
    listed.clear();
    Json::Value des;
    if (!ParseJson(structure, des) || !des.isObject() || !des["sub"].isObject())
        return true;
    std::map<std::string, std::map<std::string, int>> bySet;
    for (const std::string& sid : des["sub"].getMemberNames()) {
        const Json::Value& entry = des["sub"][sid];
        if (!entry.isArray() || entry.size() < 3)
            continue;
        const std::string colSet = entry[1].isString() ? entry[1].asString() : std::string();
        const std::string rowSet = entry[2].isString() ? entry[2].asString() : std::string();
        const std::string kind = entry[0].isString()     ? entry[0].asString()
                                 : entry[0].isIntegral() ? std::to_string(entry[0].asLargestInt())
                                                         : std::string();
        if (IsIdText(sid)) {
            // A set the form lists holds the members the form gives it; a floating sub-table any row.
            std::string cols, rows;
            std::string condition = "SID = " + sid;
            if (kind == kFloatingKind) {
                condition += " and XID >= 1";
            } else if (ReadFormMemberIds(des, rowSet, rows)) {
                condition += " and XID in (" + rows + ")";
                listed[rowSet] = rows;
            }
            if (ReadFormMemberIds(des, colSet, cols)) {
                condition += " and YID in (" + cols + ")";
                listed[colSet] = cols;
            }
            held.emplace_back(sid, condition);
            axes[sid] = {rowSet, colSet, kind == kFloatingKind};
        }
        CSub sub;
        sub.byColumn = !colSet.empty();
        const std::string& set = sub.byColumn ? colSet : rowSet;
        if (set.empty())
            continue;
        if (!bySet.count(set)) {
            std::map<std::string, int> byCode;
            if (!ReadDeclaredScales(set, bySet[set], byCode))
                return false;
        }
        sub.places = bySet[set];
        if (!sub.places.empty())
            places[sid] = std::move(sub);
    }
    return true;
}

int CCellPlaces::PlacesOf(const std::string& sid, const std::string& xid, const std::string& yid) const {
    const auto sub = places.find(sid);
    if (sub == places.end())
        return -1;
    const auto found = sub->second.places.find(sub->second.byColumn ? yid : xid);
    return found == sub->second.places.end() ? -1 : found->second;
}

bool CCellPlaces::RoundRows(RowList& rows) const {
    bool numbers = true;
    for (StringList& row : rows) {
        if (row.size() < 4 || TrimAsciiSpace(row[3]).empty())
            continue;
        const int count = PlacesOf(row[0], row[1], row[2]);
        std::string rounded;
        if (count < 0)
            continue;
        if (RoundNumberTextToPlaces(row[3], count, rounded))
            row[3] = rounded;
        else
            numbers = false;
    }
    return numbers;
}

bool CCellPlaces::DescribeCell(const std::string& sid, const std::string& xid, const std::string& yid,
                               std::string& words) const {
    const auto found = axes.find(sid);
    const CAxes none;
    const CAxes& sets = found == axes.end() ? none : found->second;
    // An indicator of the set by its name, its code beside; by its number where the set does not name it.
    auto name = [](const std::string& set, const std::string& id, const char* axis, std::string& text) {
        RowList rows;
        if (!set.empty() && IsIdText(id) &&
            !GetSysEnv().tryGetRows("select INDICATOR_NAME, CODE from IN_INDICATOR where ISET_CODE = " +
                                        QuoteSqlText(set) + " and INDICATOR_ID = " + id + " limit 1",
                                    rows))
            return false;
        if (rows.empty() || rows[0].size() < 2)
            text = "第" + id + axis;
        else
            text = std::string(axis) + "“" + rows[0][0] + "”（" + TrimAsciiSpace(rows[0][1]) + "）";
        return true;
    };
    std::string row, column;
    if (!name(sets.floating ? std::string() : sets.rowSet, xid, "行", row) || !name(sets.colSet, yid, "列", column))
        return false;
    words.clear();
    if (!formCode.empty())
        words = (formName.empty() ? formCode : formName + "（" + formCode + "）") + "，";
    words += "子表" + sid + "，" + row + "，" + column;
    return true;
}

std::string CCellPlaces::RefuseBeyondPrecision(const RowList& rows) const {
    for (const StringList& row : rows) {
        if (row.size() < 4 || TrimAsciiSpace(row[3]).empty())
            continue;
        if (!FitsRealDigits(row[3], PlacesOf(row[0], row[1], row[2])))
            return DescribeBeyondPrecision() + "（" + TrimAsciiSpace(row[3]) + "）";
    }
    return std::string();
}

std::vector<std::pair<std::string, int>> CCellPlaces::BuildPlacesConditions() const {
    std::vector<std::pair<std::string, int>> conditions;
    for (const auto& [sid, sub] : places) {
        if (!IsIdText(sid))
            continue;
        std::map<int, std::string> idsByPlaces;
        for (const auto& [id, count] : sub.places)
            if (IsIdText(id))
                idsByPlaces[count] += (idsByPlaces[count].empty() ? "" : ",") + id;
        for (const auto& [count, ids] : idsByPlaces)
            conditions.emplace_back(
                "(SID = " + sid + (sub.byColumn ? " and YID in (" : " and XID in (") + ids + "))", count);
    }
    return conditions;
}

bool CCellPlaces::RoundTable(const std::string& table) const {
    const auto conditions = BuildPlacesConditions();
    if (conditions.empty())
        return true;
    // One pass over the table, each cell rounded as a typed value is (round_places rounds the same
    // text); a text that is no number stays.
    std::string cases, where;
    for (const auto& [condition, count] : conditions) {
        cases += " when " + condition + " then " + std::to_string(count);
        where += (where.empty() ? "" : " or ") + condition;
    }
    return GetSysEnv().updateDB("update " + QuoteSqlName(table) + " set VAL = round_places(VAL, case" +
                                cases + " end) where " + where) == 0;
}

std::string CCellPlaces::BuildPlacesSql() const {
    std::string cases;
    for (const auto& [condition, count] : BuildPlacesConditions())
        cases += " when " + condition + " then " + std::to_string(count);
    return cases.empty() ? "-1" : "(case" + cases + " else -1 end)";
}

std::string CCellPlaces::BuildShownValueSql() const {
    // A value at its places (or fewer) is written with all of them; one with more, stored before its
    // indicator declared fewer, is written whole: an export never cuts what is stored.
    std::string cases;
    for (const auto& [condition, count] : BuildPlacesConditions()) {
        const std::string n = std::to_string(count);
        cases +=
            " when " + condition + " and round_places(VAL, " + n + ") = VAL then printf('%." + n + "f', VAL)";
    }
    if (cases.empty())
        return "VAL";
    return "case when typeof(VAL) not in ('real','integer') then VAL" + cases + " else VAL end";
}

bool RoundStagedCells(const std::string& table, const std::string& type, const CCellPlaces& places) {
    if (EqualsNoCaseAscii(type, "NINT"))
        return RoundDecimalColumn(table, "VAL");
    return !EqualsNoCaseAscii(type, "NFLOAT") || places.RoundTable(table);
}

bool CCellPlaces::DropCellsOutsideForm(const std::string& table) const {
    if (held.empty())
        return true;
    // Results reach only the members of the sets: a form that lists every member of each holds them all,
    // and the table needs no pass.
    bool wider = false;
    for (const auto& [set, ids] : listed) {
        if (!GetSysEnv().tryHasRow("select 1 from IN_INDICATOR where ISET_CODE=" + QuoteSqlText(set) +
                                       " and INDICATOR_ID not in (" + ids + ") limit 1",
                                   wider))
            return false;
        if (wider)
            break;
    }
    if (!wider)
        return true;
    std::string sids, cells;
    for (const auto& [sid, condition] : held) {
        sids += (sids.empty() ? "" : ",") + sid;
        cells += (cells.empty() ? "" : " or ") + ("(" + condition + ")");
    }
    return GetSysEnv().updateDB("delete from " + QuoteSqlName(table) + " where SID in (" + sids +
                                ") and not (" + cells + ")") == 0;
}
