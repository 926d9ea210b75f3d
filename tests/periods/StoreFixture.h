#pragma once
// A small report store: three table types of kind YB and three partitions made by period creation,
//   partition 1  type 1, 201003   reports 1 (A01, level 11) and 2 (A02, level 1101)
//   partition 2  type 2, 201003   report 3 (B01, level 11, reported)
//                type 3, 201003   report 4 (C01, level 11)   -- listed for partition 2 too
//   partition 3  type 1, 201004   report 5 (A01, level 11)
// Every report has its YID 1 header cell and one NINT cell (SID 1, XID 1, YID 1, value = VID).
// Forms F1 (type 1), F2 (type 2) and F3 (type 3).

#include <algorithm>
#include <set>
#include <string>

#include "env/SysEnv.h"
#include "periods/StorePartitions.h"
#include "support/EnvFixture.h"

class StoreFixture : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        Exec(
            "insert into RE_TAB_TYPE values "
            "(1,'T1','甲','YB',0,'201003',3,0,'{\"field_type\":[\"CCHAR\",\"NINT\"]}'),"
            "(2,'T2','乙','YB',0,NULL,3,0,'{\"field_type\":[\"CCHAR\",\"NINT\"]}'),"
            "(3,'T3','丙','YB',0,NULL,3,0,'{\"field_type\":[\"CCHAR\",\"NINT\"]}')");
        Exec(
            "insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, BEGIN_DATE, END_DATE, DESIGN_STATE) "
            "values "
            "(11,'F1','T1','201001','209912',1),(21,'F2','T2','201001','209912',1),(31,'F3','T3','201001','"
            "209912',1)");
        ASSERT_EQ(CreateStorePartition("1", "201003"), R"({"state":"1","value":"报告期设置成功"})");
        ASSERT_EQ(CreateStorePartition("2", "201003"), R"({"state":"1","value":"报告期设置成功"})");
        ASSERT_EQ(CreateStorePartition("1", "201004"), R"({"state":"1","value":"报告期设置成功"})");
        Exec("insert into RE_RPT_DIV values (3,'201003',2,1,NULL)");
        AddReport(1, 1, 1, "A01", "201003", "11");
        AddReport(1, 2, 1, "A02", "201003", "1101");
        AddReport(2, 3, 2, "B01", "201003", "11");
        AddReport(2, 4, 3, "C01", "201003", "11");
        AddReport(3, 5, 1, "A01", "201004", "11");
        MarkReported(2, 3);
    }

    void Exec(const std::string& sql) {
        ASSERT_EQ(Env().updateDB(sql), 0) << sql << ": " << Env().lastError();
    }

    void AddReport(int code, int vid, int type, const std::string& rptCode, const std::string& period,
                   const std::string& level) {
        std::string c = std::to_string(code), v = std::to_string(vid);
        Exec("insert into RI_" + c + " values (" + v + "," + std::to_string(type) + ",'" + rptCode + "','" +
             period + "','" + level + "',0,0)");
        Exec("insert into DA_" + c + "_CCHAR values (" + v + ",0,0,1,'" + rptCode + "')");
        Exec("insert into DA_" + c + "_NINT values (" + v + ",1,1,1," + v + ")");
    }

    void MarkReported(int code, int vid) {
        Exec("insert into ST_" + std::to_string(code) + "_NINT values (" + std::to_string(vid) +
             ",99,0,1,1)");
    }

    // The values of one column of a query, as a set of texts; a query that fails gives {"<failed>"}.
    std::set<std::string> Column(const std::string& sql, const std::string& column = "") {
        CppSQLite3Table table;
        if (!Env().tryGetTable(sql, table))
            return {"<failed>"};
        std::set<std::string> values;
        for (int row = 0; row < table.GetRowCountOrZero(); ++row) {
            table.SelectRow(row);
            values.insert(column.empty() ? table.GetCellText(0) : table.GetCellTextByName(column));
        }
        return values;
    }

    std::set<std::string> Vids(const std::string& sql) {
        if (sql.empty())
            return {};
        return Column("select VID from (" + sql + ")");
    }
};
