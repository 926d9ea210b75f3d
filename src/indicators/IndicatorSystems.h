#pragma once
// Indicator systems: one pre-order tree in IN_ISYS over all specialities (ORDER_NUM 1..n, LAYER from 1),
// each system linked to its speciality in RL_SPE_ISYS and holding sets through RL_ISET_ISYS.
#include <string>

// "indicatorSys_findIndicatorTreeForUpdate" (mode "ForUpdate") and "indicatorSys_findReportIndicatorTree"
// (empty mode): {"state":"1","indSys":{...},"indCollect":{...},"indRelation":{...}} or {"state":"0"}.
std::string IndicatorSysFindIndicatorTree(const std::string& parameter, const std::string& systemType,
                                          const std::string& mode);
// The systems of the tree as {"field":[...],"value":[...]}; the empty text when the query fails.
std::string FindIndicatorSystems(const std::string& date, const std::string& curSpecFlag,
                                 const std::string& systemType, const std::string& mode);
// The system-to-set links (ISYS_CODE, ISET_CODE in link order), same shape.
std::string FindSystemSetRelations(const std::string& date, const std::string& curSpecFlag,
                                   const std::string& systemType, const std::string& mode);

// "indicatorSys_createIndicatorSys" and "indicatorSys_createReportIndicatorSys".
std::string IndicatorSysCreateIndicatorSys(const std::string& parameter, const std::string& systemType);
// "indicatorSys_modifyIndicatorSys".
std::string IndicatorSysModifyIndicatorSys(const std::string& parameter);
// "indicatorSys_remove".
std::string IndicatorSysRemove(const std::string& parameter);
// Removes a system that holds neither sets nor child systems.
std::string RemoveIndicatorSystem(const std::string& systemCode);
// Deletes the system's RL_SPE_ISYS rows. 1, or 0 on failure.
int UnlinkSystemSpeciality(const std::string& systemCode);
// 0 when the period encloses the periods of the system's direct children and of its sets; else the
// first violation: 1 a child begins earlier, 2 a child ends later, 3 a set begins earlier, 4 a set
// ends later; -1 when a read fails.
[[nodiscard]] int CheckDatesAroundChildren(const std::string& begin, const std::string& end,
                                           const std::string& systemCode, int orderNum);
