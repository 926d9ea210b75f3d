#include "reportdata/CidRepair.h"

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "util/Text.h"

namespace {
const char* const kCidRepairFailed = "处理cid项数据时失败";
}  // namespace

bool FindMissingCidItems(const std::string& cellTable, const std::string& codeTable,
                         const std::string& formIds, bool& found, std::string& error) {
    CGSysEnv& env = GetSysEnv();
    found = false;
    RowList sidRows;
    if (!env.tryGetRows(
            "select distinct A.sid from RL_FORM_INDICATOR A, RL_FORM_INDICATOR B where A.FORM_ID in (" +
                formIds + ") and A.XY_FLAG=2 and B.FORM_ID=A.FORM_ID and B.XY_FLAG=1 and B.SID=A.SID",
            sidRows)) {
        error = kCidRepairFailed;
        return false;
    }
    const StringList sids = FirstTexts(sidRows);
    if (sids.empty())
        return true;
    std::string condition = sids.size() == 1 ? "sid=" + sids[0] : "sid in (" + JoinTexts(sids, ",") + ")";
    std::string withValues =
        "select distinct vid,sid,xid from " + cellTable + " O where " + condition + " and yid<>0";
    // Key comparison rather than a text of the three keys: the same rows, found through an index.
    std::string missing = withValues + " and not exists (select 1 from " + codeTable +
                          " C where C.yid=0 and C.vid=O.vid and C.sid=O.sid and C.xid=O.xid)";
    bool anyMissing = false;
    if (!env.tryHasRow(missing + " limit 1", anyMissing)) {
        error = kCidRepairFailed;
        return false;
    }
    if (!anyMissing)
        return true;
    std::string work = cellTable + "_cid";
    if (env.updateDB("drop table if exists " + work) != 0 ||
        env.updateDB("create table " + work + " as " + missing) != 0 ||
        env.updateDB("create index Index_tmp_" + work + " on " + work + "(vid)") != 0) {
        error = kCidRepairFailed;
        return false;
    }
    found = true;
    return true;
}

bool RepairCidItems(const std::string& cellTable, const std::string& codeTable, const std::string& formIds,
                    std::string& error) {
    bool found = false;
    if (!FindMissingCidItems(cellTable, codeTable, formIds, found, error))
        return false;
    if (!found)
        return true;
    CGSysEnv& env = GetSysEnv();
    std::string work = cellTable + "_cid";
    if (env.updateDB(
            "insert into " + codeTable +
            "(vid,sid,xid,yid,val) select vid,T1.sid,xid,0,T2.INDICATOR_CODE from (select distinct SID, "
            "INDICATOR_ID, INDICATOR_CODE from RL_FORM_INDICATOR where FORM_ID in (" +
            formIds + ") and XY_FLAG=2) T2, " + work +
            " T1  where T2.SID=T1.SID and T2.INDICATOR_ID=T1.XID") != 0 ||
        env.updateDB("drop table if exists " + work) != 0) {
        error = kCidRepairFailed;
        return false;
    }
    return true;
}

bool RepairCidItemsByFormCode(const std::string& cellTable, const std::string& codeTable,
                              const std::string& formCode, std::string& error) {
    CGSysEnv& env = GetSysEnv();
    RowList forms;
    if (!env.tryGetRows("select FORM_ID from RE_FORM where FORM_CODE=" + QuoteSqlText(formCode), forms) ||
        forms.empty() || forms[0].empty() || forms[0][0].empty()) {
        error = kCidRepairFailed;
        return false;
    }
    return RepairCidItems(cellTable, codeTable, forms[0][0], error);
}
