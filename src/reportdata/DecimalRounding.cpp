#include "reportdata/DecimalRounding.h"

#include "env/SysEnv.h"

bool RoundDecimalColumn(const std::string& table, const std::string& column) {
    return GetSysEnv().updateDB("update " + table + " set " + column + "=round(" + column + ") where " +
                                column + " like '%.%'") == 0;
}
