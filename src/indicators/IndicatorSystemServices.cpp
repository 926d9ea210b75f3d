/*
 * Tests a period against a stored indicator system by letting the database subtract the dates, and
 * deletes a set's links to systems; neither function keeps state.
 */
#include "indicators/IndicatorSystemServices.h"

#include <cstdlib>

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "util/AsciiText.h"
#include "util/Text.h"

int CheckDatesInsideSystem(const std::string& begin, const std::string& end, const std::string& key,
                           const std::string& kind) {
    // Both texts become part of the statement, so only numbers may pass.
    if (!IsIntegerOrDecimalText(begin) || !IsIntegerOrDecimalText(end))
        return 0;
    const std::string where = kind == "ISYS_CODE" ? " where ISYS_CODE=" : " where ORDER_NUM=";
    RowList rows;
    if (!GetSysEnv().tryGetRows(" select (" + begin + ")-BEGIN_DATE, END_DATE-(" + end + ") from IN_ISYS" +
                                    where + QuoteSqlText(key) + " ",
                                rows))
        return -1;
    if (rows.empty() || rows[0].size() < 2)
        return 0;
    // For a system from 1000 to 2000, begin 900 gives -100 and so result 1; an empty cell counts
    // as no breach.
    auto negative = [](const std::string& cell) {
        return !cell.empty() && std::strtod(cell.c_str(), nullptr) < 0;
    };
    if (negative(rows[0][0]))
        return 1;
    if (negative(rows[0][1]))
        return 2;
    return 0;
}

int UnlinkIndicatorSet(const std::string& setCode) {
    return GetSysEnv().deleteDB(" delete from RL_ISET_ISYS where ISET_CODE=" + QuoteSqlText(setCode) + " ") ==
                   0
               ? 1
               : 0;
}
