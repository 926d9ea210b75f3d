#include "onetable/ImportStaging.h"

#include "db/DelimitedText.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "util/AsciiText.h"
#include "util/Time.h"

namespace {

// The rows of a table; -1 when the count fails.
long long CountRows(const std::string& table) {
    long long count = 0;
    return GetSysEnv().tryGetCount("select count(*) from " + table, count) ? count : -1;
}

// Loads a staging file into its table: 0, kStagingFileUnreadable, or -1 when its lines do not load.
long long LoadStagingFile(const std::string& path, const std::string& table) {
    switch (GetSysEnv().importDelimitedFile(path, table, "\t")) {
        case 0:
            return 0;
        case kImportFileUnread:
            return kStagingFileUnreadable;
        default:
            return -1;
    }
}

bool CreateTempTable(const std::string& table, const std::string& columns) {
    CGSysEnv& env = GetSysEnv();
    env.updateDB(" drop table if exists temp." + table + " ");
    return env.updateDB("create temp table " + table + "(" + columns + ")") == 0;
}

}  // namespace

bool IsStagingTableName(const std::string& name) {
    if (name.empty() || name.size() > 100)
        return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

long long creatTmpIndexTab(const std::string& table, const std::string& path, const std::string& tabTypeId,
                           const std::string& period) {
    CGSysEnv& env = GetSysEnv();
    env.TimeCostRecord("------creatTmpIndexTab", "建立导入数据的临时表");
    if (!IsStagingTableName(table) || !IsIdText(tabTypeId) ||
        !CreateTempTable(table,
                         "VID NUMERIC(20) not null,RPT_CODE VARCHAR(20) not null,MGT_LEVEL VARCHAR(30),"
                         "primary key (VID)") ||
        env.updateDB("create index temp.index_" + table + " on " + table + "(RPT_CODE)") != 0)
        return -1;
    if (const long long loaded = LoadStagingFile(path, table); loaded != 0)
        return loaded;
    env.TimeCostRecord("------creatTmpIndexTab", "建立临时表，并导入数据");
    const long long count = CountRows("temp." + table);
    if (count <= 0)
        return count;
    env.TimeCostRecord("------creatTmpIndexTab", "计算导入条数");
    for (const char* column :
         {"TAB_TYPE_ID BIGINT", "PERIOD VARCHAR(8)", "LAST_MODIFY FLOAT", "CREAT_TIME FLOAT"})
        if (env.updateDB("alter table temp." + table + " add column " + column) != 0)
            return -1;
    env.TimeCostRecord("------creatTmpIndexTab", "补充未导入的列");
    const std::string now = std::to_string(GetCurrentTimeMs());
    if (env.compileDB("update temp." + table + " set TAB_TYPE_ID=" + tabTypeId +
                          ",PERIOD=?,LAST_MODIFY=" + now + ",CREAT_TIME=" + now,
                      {period}) != 0)
        return -1;
    env.TimeCostRecord("------creatTmpIndexTab", "修改表种ID、报告期、最后修改时间");
    env.TimeCostRecord("------creatTmpIndexTab", "完成creatTmpIndexTab");
    return count;
}

long long CreateTmpDataTable(const std::string& table, const std::string& path,
                             const std::string& valueType) {
    const std::string type = ToUpperAscii(valueType);
    const char* columns =
        type == "CCHAR" ? "VID NUMBER(20) not null,SID NUMBER  not null,XID NUMBER  not null,YID NUMBER  not "
                          "null,VAL VARCHAR(500)"
        : type == "NINT"
            ? "VID NUMBER(20)  not null,SID NUMBER  not null,XID NUMBER  not null,YID NUMBER  not "
              "null,VAL NUMBER"
        : type == "NFLOAT"
            ? "VID NUMBER(20)  not null,SID NUMBER  not null,XID NUMBER  not null,YID NUMBER  not "
              "null,VAL FLOAT"
            : nullptr;
    CGSysEnv& env = GetSysEnv();
    if (!columns || !IsStagingTableName(table) || !CreateTempTable(table, columns))
        return -1;
    if (const long long loaded = LoadStagingFile(path, table); loaded != 0)
        return loaded;
    // Numbers lose their blanks (the column's affinity makes them numbers again); texts keep them.
    if (type != "CCHAR" && env.updateDB("update temp." + table + " set VAL=replace(VAL, ' ', '')") != 0)
        return -1;
    return CountRows("temp." + table);
}

long long ImportFileCountRows(const std::string& table, const std::string& path) {
    if (!IsStagingTableName(table))
        return -1;
    if (const long long loaded = LoadStagingFile(path, table); loaded != 0)
        return loaded;
    return CountRows(table);
}

int DeleteDataBeforeImport(int keyMode, const std::string& partitionCode, const std::string& selectText,
                           const std::string& valueType) {
    const std::string type = ToUpperAscii(valueType);
    if (!IsIdText(partitionCode) || (type != "CCHAR" && type != "NINT" && type != "NFLOAT"))
        return 0;
    const std::string table = "DA_" + partitionCode + "_" + type;
    // Keys compared as numbers, column by column, not as joined texts.
    const std::string keys = keyMode == 1   ? "s.VID=d.VID"
                             : keyMode == 2 ? "s.VID=d.VID and s.SID=d.SID and s.XID=d.XID"
                             : keyMode == 3 ? "s.VID=d.VID and s.SID=d.SID and s.XID=d.XID and s.YID=d.YID"
                                            : "";
    if (keys.empty())
        return 0;
    return GetSysEnv().deleteDB("delete from " + table + " as d where exists (select 1 from (" + selectText +
                                ") s where " + keys + ")") == 0
               ? 1
               : 0;
}
