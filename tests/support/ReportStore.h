#pragma once
// Storage partitions for tests: the partition tables with the store's own CREATE texts, and reports
// with their header cells, written straight into the main database of the environment.

#include <string>

#include "env/SysEnv.h"
#include "periods/StorePartitions.h"

// Creates RI_<code>, DA_<code>_CCHAR/NINT/NFLOAT and ST_<code>_NINT. False when a statement fails.
inline bool CreatePartitionTables(const std::string& code) {
    CGSysEnv& env = GetSysEnv();
    bool ok = env.updateDB(FormatReportIndexCreateSql(code)) == 0 &&
              env.updateDB(FormatReportIndexIndexSql(code)) == 0 &&
              env.updateDB(FormatReportIndexOrderIndexSql(code)) == 0;
    for (const char* type : {"CCHAR", "NINT", "NFLOAT"}) {
        const std::string sqlType = type[1] == 'C' ? "VARCHAR(50)" : type[1] == 'I' ? "INTEGER" : "FLOAT";
        ok =
            ok && env.updateDB(
                      "create table DA_" + code + "_" + type +
                      " (VID NUMERIC(20) not null,SID SMALLINT not null,XID INTEGER not null,YID INTEGER not "
                      "null,VAL " +
                      sqlType + ",primary key (VID, SID, XID, YID))") == 0;
    }
    return ok &&
           env.updateDB(
               "create table ST_" + code +
               "_NINT ( VID NUMERIC(20) not null,SID SMALLINT not null,XID INTEGER not null,YID INTEGER "
               "not null,VAL INTEGER,primary key (VID, SID, XID, YID))") == 0;
}

// One report of a partition with its code (YID 1) and level (YID 4) header cells.
inline bool AddStoredReport(const std::string& code, int tabTypeId, int vid, const std::string& rptCode,
                            const std::string& period, const std::string& level) {
    CGSysEnv& env = GetSysEnv();
    const std::string v = std::to_string(vid);
    return env.updateDB("insert into RI_" + code + " values (" + v + "," + std::to_string(tabTypeId) + ",'" +
                        rptCode + "','" + period + "','" + level + "',1,1)") == 0 &&
           env.updateDB("insert into DA_" + code + "_CCHAR values (" + v + ",0,0,1,'" + rptCode + "'), (" +
                        v + ",0,0,4,'" + level + "')") == 0;
}
