/*
 * Runs the removal of a report period in one transaction and answers its reply.
 */
#include "handlers/PeriodRemovalHandlers.h"

#include "forms/ReportPeriodRecord.h"
#include "handlers/HandlerFamily.h"
#include "reportdata/PeriodDataRemoval.h"

std::string reportPeriod_remove(std::string parameter) {
    return RunTransaction([&] {
        // Made anew for each call, so nothing is left from an earlier removal.
        CReportPeriod record;
        return ReportPeriodRemove(record, parameter);
    });
}
