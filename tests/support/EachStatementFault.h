#pragma once
// Runs a step once per statement it runs on a database file, that statement failing as an I/O error
// (it alone fails), and hands each run's reply to a check: the lighter cousin of the fault sweep
// (support/FaultSweep.h) for steps that leave the database as they found it, or whose state the check
// reads itself.

#include <functional>
#include <string>

#include "db/CppSQLite3.h"

// The statements are counted by a run without a fault first. Answers how many there were.
inline long long ForEachFailingStatement(const std::string& database, const std::function<std::string()>& run,
                                         const std::function<void(long long, const std::string&)>& check) {
    ArmStatementFault(database, 0, StatementFault::IoError);
    run();
    const long long statements = DisarmStatementFault();
    for (long long failAt = 1; failAt <= statements; ++failAt) {
        ArmStatementFault(database, failAt, StatementFault::IoError);
        const std::string reply = run();
        DisarmStatementFault();
        check(failAt, reply);
    }
    return statements;
}
