#include "indicators/LogicTypeCheck.h"

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonReply.h"
#include "periods/ReportSelection.h"
#include "util/AsciiText.h"
#include "util/Text.h"

namespace {

constexpr const char* kScratchTable = "TMP_INDSUBMIT";

std::string LengthReason(long long length) {
    return "已有数据的长度最长为" + std::to_string(length) + ",超出了该限制";
}

// The indicator as the refusal shows it: its code, or its old code and the new one when they differ.
std::string ShownIndicatorCode(int mode, const std::string& formId, const std::string& sid,
                               const std::string& xyFlag, const std::string& indicatorId,
                               const std::string& workingCode, const std::string& oldCode) {
    const std::string id = QuoteSqlText(indicatorId);
    std::string sql;
    if (mode == 1) {
        sql = "select ifnull((select CODE from IN_INDICATOR where ISET_CODE=" + QuoteSqlText(oldCode) +
              " and INDICATOR_ID=" + id + ")," + id +
              "),ifnull((select CODE from IN_INDICATOR2 where ISET_CODE=" + QuoteSqlText(workingCode) +
              " and INDICATOR_ID=" + id + ")," + id + ")";
    } else {
        const std::string link = " where FORM_ID=" + QuoteSqlText(formId) + " and SID=" + QuoteSqlText(sid) +
                                 " and XY_FLAG = " + QuoteSqlText(xyFlag) + " and INDICATOR_ID=" + id + ")," +
                                 id + ")";
        sql = "select ifnull((select INDICATOR_CODE from RL_FORM_INDICATOR" + link +
              ",ifnull((select INDICATOR_CODE from RL_FORM_INDICATOR2" + link;
    }
    // Only a refusal's text: codes that cannot be read show the id, and the refusal stands.
    RowList rows;
    if (!GetSysEnv().tryGetRows(sql, rows))
        rows.clear();
    const std::string oldShown = rows.empty() ? indicatorId : rows[0][0];
    const std::string newShown = rows.empty() ? indicatorId : rows[0][1];
    return oldShown == newShown ? newShown : oldShown + "(对应修改后的指标编码为" + newShown + ")";
}

}  // namespace

std::string GetLogicTypeSqlType(const std::string& logicType, std::string& sqlType, std::string& typeClass,
                                int& length, int& precision) {
    RowList rows;
    if (!GetSysEnv().tryGetRows(
            "select DT_CLS_CODE,DT_LEN,DT_PRE from IN_DATA_TYPE where DT_CODE=" + QuoteSqlText(logicType),
            rows))
        return BuildFailureReply(kReplyFailed);
    if (rows.empty())
        return BuildFailureReply("指标的逻辑类型" + logicType + "在数据类型表中不存在");
    typeClass = TrimAsciiSpace(rows[0][0]);
    length = std::atoi(rows[0][1].c_str());
    precision = std::atoi(rows[0][2].c_str());
    if (typeClass == "C")
        sqlType = "VARCHAR(" + std::to_string(length) + ")";
    else if (precision == 0)
        sqlType = "INTEGER";
    else
        sqlType = "NUMERIC(" + std::to_string(length) + "," + std::to_string(precision) + ")";
    return BuildSuccessReply();
}

std::string CheckStoredValuesFit(const std::string& table, const std::string& typeClass, int length,
                                 int precision) {
    const std::string fits = BuildSuccessReply();
    // Each read decides the fit: one that fails is no fit (the empty text), never "nothing stored".
    CGSysEnv& env = GetSysEnv();
    long long m = 0;
    if (!env.tryGetCount("select max(length(VAL)) from " + table, m))
        return std::string();
    if (m <= 0)
        return fits;
    if (typeClass == "C")
        return m > length ? LengthReason(m) : fits;
    bool hasText = false, hasReal = false;
    RowList kinds;
    if (!env.tryGetRows("select distinct typeof(VAL) from " + table, kinds))
        return std::string();
    for (const StringList& row : kinds) {
        hasText = hasText || EqualsNoCaseAscii(row[0], "text");
        hasReal = hasReal || EqualsNoCaseAscii(row[0], "real");
    }
    if (typeClass != "N")
        return fits;
    if (hasText)
        return "已存在字符型数据,不能转换为数值型";
    if (precision == 0) {
        if (m > length)
            return LengthReason(m);
        return hasReal ? "已存在浮点型数据,不能转换为整型" : fits;
    }
    if (m > length + 1)
        return LengthReason(m);
    RowList values;
    if (!env.tryGetRows("select VAL,length(VAL) from " + table, values))
        return std::string();
    for (const StringList& row : values) {
        const size_t point = row[0].rfind('.');
        if (point != std::string::npos) {
            const long long places = static_cast<long long>(row[0].size() - point - 1);
            if (places > precision)
                return "已有数据的小数位长度大于等于" + std::to_string(places) + ",超出了该限制";
        } else if (std::atoll(row[1].c_str()) > length - precision) {
            return "已有浮点型数据的整数部分长度大于等于" + row[1] + ",超出了该限制";
        }
    }
    return fits;
}

std::string CheckLogicTypeChange(const std::string& tabTypeId, const std::string& logicType,
                                 const std::string& cellsQuery, int mode, const std::string& formId,
                                 const std::string& workingCode, const std::string& oldCode) {
    // The cells of the old type of every stored report of the table type.
    std::string dataQuery;
    if (!TryBuildReportDataQuery(tabTypeId, "", logicType, dataQuery))
        return BuildFailureReply(kReplyFailed);
    if (dataQuery.empty())
        return BuildSuccessReply();
    const std::string cells = mode == 1 ? "select SID,XY_FLAG,INDICATOR_ID,LOGIC_TYPE2,FORM_CODE from (" +
                                              cellsQuery + ") where TAB_TYPE_ID=" + QuoteSqlText(tabTypeId) +
                                              " and LOGIC_TYPE=" + QuoteSqlText(logicType)
                                        : "select SID,XY_FLAG,INDICATOR_ID,LOGIC_TYPE2 from (" + cellsQuery +
                                              ") where LOGIC_TYPE=" + QuoteSqlText(logicType);
    CGSysEnv& env = GetSysEnv();
    RowList changed;
    if (!env.tryGetRows(cells, changed))
        return BuildFailureReply(kReplyFailed);
    for (const StringList& cell : changed) {
        const std::string& sid = cell[0];
        const std::string& xyFlag = cell[1];
        const std::string& indicatorId = cell[2];
        // Cell addresses are integers; they go into the statement as numbers.
        if (!IsIdText(sid) || !IsIdText(indicatorId))
            return BuildFailureReply("插入转储临时表失败");
        const bool column = xyFlag == "1";
        const std::string condition = (column ? "YID=" : "XID=") + indicatorId;
        std::string sqlType, typeClass;
        int length = 0, precision = 0;
        std::string typed = GetLogicTypeSqlType(cell[3], sqlType, typeClass, length, precision);
        if (typed != BuildSuccessReply())
            return typed;
        env.dropTableIfExists(kScratchTable);
        if (!env.createTable(std::string("create table ") + kScratchTable + "(VAL " + sqlType + ")"))
            return BuildFailureReply("创建转储临时表失败");
        if (env.insertDB(std::string("insert into ") + kScratchTable + "(VAL) select VAL from (" + dataQuery +
                         ") where SID=" + sid + " and " + condition + " ") != 0)
            return BuildFailureReply("插入转储临时表失败");
        const std::string fit = CheckStoredValuesFit(kScratchTable, typeClass, length, precision);
        if (fit.empty())
            return BuildFailureReply(kReplyFailed);
        if (fit == BuildSuccessReply()) {
            // A scratch table left behind would outlive the command's success.
            if (!env.dropTableIfExists(kScratchTable))
                return BuildFailureReply(kReplyFailed);
            continue;
        }
        const std::string axis = column ? "宾栏" : "主栏";
        const std::string shown =
            ShownIndicatorCode(mode, formId, sid, xyFlag, indicatorId, workingCode, oldCode);
        if (mode == 1)
            return BuildFailureReply("相关联表式" + cell[4] + "中子表" + sid + axis + "指标" + shown +
                                     "对应的数据不能转储:" + fit);
        return BuildFailureReply("子表" + sid + axis + "指标" + shown + "对应的数据不能转储:" + fit);
    }
    return BuildSuccessReply();
}

std::string BuildChangedLogicTypeQuery(const std::string& workingCode, const std::string& oldCode) {
    // The live side (the form links and IN_INDICATOR) is found by the old code, the working copy by its
    // working code: a set given a new code is still checked.
    const std::string live = QuoteSqlText(oldCode);
    const std::string copy = QuoteSqlText(workingCode);
    const std::string ids = "select distinct INDICATOR_ID from RL_FORM_INDICATOR where ISET_CODE=" + live;
    return "select R.SID as SID,R.XY_FLAG as XY_FLAG,R.INDICATOR_ID as INDICATOR_ID,I.LOGIC_TYPE as "
           "LOGIC_TYPE,I2.LOGIC_TYPE as LOGIC_TYPE2, R.TAB_TYPE_ID as TAB_TYPE_ID, R.FORM_CODE as FORM_CODE "
           "from "
           "(select SID,XY_FLAG,INDICATOR_ID,t3.TAB_TYPE_ID as TAB_TYPE_ID,t2.FORM_CODE as FORM_CODE from "
           "RL_FORM_INDICATOR t1, RE_FORM t2, RE_TAB_TYPE t3 where t1.ISET_CODE=" +
           live +
           " and t1.XY_FLAG=1 and t1.FORM_ID=t2.FORM_ID and t2.TAB_TYPE_CODE=t3.TAB_TYPE_CODE) R, (select "
           "LOGIC_TYPE,INDICATOR_ID from IN_INDICATOR where ISET_CODE=" +
           live + " and INDICATOR_ID in (" + ids +
           ")) I, (select LOGIC_TYPE,INDICATOR_ID from IN_INDICATOR2 where ISET_CODE=" + copy +
           " and INDICATOR_ID in (" + ids +
           ")) I2 where R.INDICATOR_ID=I.INDICATOR_ID and R.INDICATOR_ID=I2.INDICATOR_ID and "
           "I.LOGIC_TYPE<>I2.LOGIC_TYPE";
}
