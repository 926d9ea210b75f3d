#pragma once
// The operation log as a test reads it: one "name|input" text per row in the order written, and a
// check that a table of expected rows appears in it in that order (other rows may lie between).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/SysEnv.h"
#include "support/TestReads.h"

inline std::vector<std::string> ReadOperationLog() {
    std::vector<std::string> rows;
    for (const StringList& row :
         ReadRows(GetSysEnv().logDb, "select operName, input from CL_OPERATIONLIST order by operId"))
        rows.push_back(row.at(0) + "|" + row.at(1));
    return rows;
}

inline testing::AssertionResult LogHoldsInOrder(const std::vector<std::string>& expected) {
    const std::vector<std::string> log = ReadOperationLog();
    size_t at = 0;
    for (const std::string& row : expected) {
        while (at < log.size() && log[at] != row)
            ++at;
        if (at == log.size()) {
            std::string written;
            for (const std::string& line : log)
                written += "\n  " + line;
            return testing::AssertionFailure()
                   << "missing or out of order: " << row << "\nthe log:" << written;
        }
        ++at;
    }
    return testing::AssertionSuccess();
}
