#pragma once
// A storage partition made by the store itself for a table type and period, with an active period row.

#include <gtest/gtest.h>

#include <string>

#include "db/DatabaseHolder.h"
#include "env/SysEnv.h"
#include "periods/StorePartitions.h"
#include "support/TestReads.h"

// The new partition's CODE.
inline std::string AddActivePartition(const std::string& tabTypeId, const std::string& period) {
    EXPECT_EQ(CreateStorePartition(tabTypeId, period), R"({"state":"1","value":"报告期设置成功"})");
    EXPECT_EQ(GetSysEnv().updateDB("insert into RE_PERIODS_STATE (TAB_TYPE_ID, PERIOD, STATE) values (" +
                                   tabTypeId + ", '" + period + "', 1)"),
              0);
    RowList rows = ReadMainRows("select max(CODE) from RE_RPT_DIV");
    return rows.empty() ? std::string() : rows[0][0];
}
