/*
 * Maps the commands on indicator systems, sets and single indicators to their implementations.
 * Several commands share one implementation and differ only in a fixed extra argument, which the
 * page cannot influence. Commands that may write run in RunTransaction, which rolls everything
 * back unless the reply's state is "1". Plain look-ups forward directly and can therefore also run
 * while a transaction is open, as far as this layer is concerned.
 */
#include "handlers/IndicatorHandlers.h"

#include "handlers/HandlerFamily.h"
#include "indicators/IndicatorEditing.h"
#include "indicators/IndicatorLookups.h"
#include "indicators/IndicatorSystems.h"

std::string indicatorSys_findIndicatorTreeForUpdate(std::string parameter) {
    // Shares its implementation with the report tree below; only the last argument, "ForUpdate"
    // here and empty there, tells the two apart.
    return IndicatorSysFindIndicatorTree(parameter, "1", "ForUpdate");
}

std::string indicatorSys_findReportIndicatorTree(std::string parameter) {
    return IndicatorSysFindIndicatorTree(parameter, "1", "");
}

std::string indicatorSys_createIndicatorSys(std::string parameter) {
    return RunTransaction([&] { return IndicatorSysCreateIndicatorSys(parameter, "1"); });
}

std::string indicatorSys_createReportIndicatorSys(std::string parameter) {
    // Makes exactly the same call as indicatorSys_createIndicatorSys, including the "1", so both
    // commands give the same result for the same request.
    return RunTransaction([&] { return IndicatorSysCreateIndicatorSys(parameter, "1"); });
}

std::string indicatorSys_modifyIndicatorSys(std::string parameter) {
    return RunTransaction([&] { return IndicatorSysModifyIndicatorSys(parameter); });
}

std::string indicatorSys_remove(std::string parameter) {
    return RunTransaction([&] { return IndicatorSysRemove(parameter); });
}

std::string indicatorSet_createIndicatorSet(std::string parameter) {
    return RunTransaction([&] { return IndicatorSetCreateIndicatorSet(parameter); });
}

std::string indicatorSet_searchIndicatorSet(std::string parameter) {
    return IndicatorSetSearchIndicatorSet(parameter, "1");
}

std::string indicatorSet_findIndicatorsByIds(std::string parameter) {
    // The number selects the variant: 1 for this command and 2 for
    // indicatorSet_findIndicatorsByIds2, with the request passed on alike.
    return IndicatorSetFindIndicatorsByIds(parameter, 1);
}

std::string indicatorSet_findIndicatorsByIds2(std::string parameter) {
    return IndicatorSetFindIndicatorsByIds(parameter, 2);
}

std::string indicator_findAllIndicatorBySetCode(std::string parameter) {
    return IndicatorFindAllIndicatorBySetCode(parameter);
}

std::string indicator_searchIndicator(std::string parameter) {
    return IndicatorSearchIndicator(parameter, "1");
}

std::string indicator_findIndicator(std::string parameter) {
    // The variants here are 0 and 2, not the 1 and 2 used for the look-up by ids above, so the
    // numbers cannot be swapped between the two.
    return IndicatorFindIndicator(parameter, 0);
}

std::string indicator_findIndicator2(std::string parameter) {
    return IndicatorFindIndicator(parameter, 2);
}

std::string indicator_findIndicatorItem(std::string parameter) {
    return IndicatorFindIndicatorItem(parameter);
}

std::string indicator_modifyIndicator(std::string parameter) {
    return RunTransaction([&] { return IndicatorModifyIndicator(parameter); });
}

std::string indicator_createIndicator(std::string parameter) {
    return RunTransaction([&] { return IndicatorCreateIndicator(parameter); });
}

std::string indicator_removeIndicator(std::string parameter) {
    return RunTransaction([&] { return IndicatorRemoveIndicator(parameter); });
}

std::string indicator_removeAllIndicator(std::string parameter) {
    // If the removal fails part-way, the rollback restores the indicators already removed by this
    // command.
    return RunTransaction([&] { return IndicatorRemoveAllIndicator(parameter); });
}

std::string indicator_findIndicatorsOverLayer(std::string parameter) {
    // Although named as a look-up, this runs in a transaction: anything it writes is kept only
    // with state "1", and the command is refused while another transaction is open.
    return RunTransaction([&] { return IndicatorFindIndicatorsOverLayer(parameter); });
}

std::string indicator_saveIndicator(std::string parameter) {
    return RunTransaction([&] { return IndicatorSaveIndicator(parameter); });
}

std::string indicator_back(std::string parameter) {
    return RunTransaction([&] { return IndicatorBack(parameter); });
}

std::string indicator_indent(std::string parameter) {
    return RunTransaction([&] { return IndicatorIndent(parameter); });
}

std::string indicator_findIndicatorCount(std::string parameter) {
    // The count is wrapped like a writing command too, so a reply without state "1" rolls back
    // whatever the implementation wrote on the way.
    return RunTransaction([&] { return IndicatorFindIndicatorCount(parameter); });
}

std::string indicator_findIndicatorByIds(std::string parameter) {
    return IndicatorFindIndicatorByIds(parameter);
}

std::string indicator_findIndicatorDetail(std::string parameter) {
    return IndicatorFindIndicatorDetail(parameter);
}

std::string indicator_findIndicatorInfo(std::string parameter) {
    return IndicatorFindIndicatorInfo(parameter);
}
