#pragma once
// A user's saved query as a filter of report lists: the query is run afresh and the caller gets the
// sub-query text of the report codes it found, to embed as RPT_CODE in (...).

#include <string>

// Runs the saved query (owner userId, formulaNum, formulaType, the current speciality): type "1" the
// data query, "2" the SQL query, any other the multi-report run without a
// dialog, each for userId. Results:
//   no such query (or ids that are no whole numbers)   "" , errorText unchanged
//   a read of the saved row failed                      "" , errorText = "执行自定义查询失败"
//   the run failed                                      "" , errorText = the run's message
//   the run recorded a script error (EXEC_MSG 4)        "" , errorText = "执行自定义查询失败：<info>"
//   otherwise  "select RPT_CODE from query_result_<user>_<spec> where FORMULA_NUM = '<num>' and
//              FORMULA_TYPE = <type> "
std::string RunSavedQueryAsFilter(const std::string& formulaNum, const std::string& userId,
                                  const std::string& formulaType, std::string& errorText);
