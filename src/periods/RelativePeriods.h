#pragma once
// Relative period texts: "this" the current period, "this-N" the N-th period code of the kind before
// it ("this-0" the current one). The fifth character is not examined ("this+2", "this_2"); a text not
// beginning with "this" (any case) is a plain code, taken as it is. N must be a whole number; any other
// text resolves as a period that does not exist.
// The resolvers answer {"state":"1"} on success and a bare message otherwise; period holds the result.

#include <string>

// What a resolver answers when a read fails: no word on the period, which the caller must not pass off
// as one; it fails its step instead.
inline constexpr const char* kPeriodReadFailed = "读取报告期失败";

// The n-th code of the kind before period ("0": the period itself). With checkState and a type id, a
// code that is no period of that type gives "". "" when there is none. False when a read fails.
[[nodiscard]] bool TryGetPreviousPeriodCode(const std::string& kind, const std::string& period,
                                            const std::string& n, const std::string& tabTypeId,
                                            bool checkState, std::string& code);
// Against the table type's CUR_PERIOD. Messages: "未设置当前期", "未设置报告期别", "未设置<label>",
// "未设置上一期", "未设置前<N>期"; kPeriodReadFailed when a read fails.
std::string ResolveRelativePeriod(const std::string& tabTypeId, const std::string& relText,
                                  std::string& period, const std::string& label, bool checkState);
// Against the current speciality's current period of the type's kind. Messages additionally
// " - 获取报告期别失败" and " - 当前专业未设置<kind>当前期".
std::string ResolveSpecialityRelativePeriod(const std::string& tabTypeId, const std::string& relText,
                                            std::string& period, const std::string& label);
// CUR_PERIOD of the form's table type; "" when none. False when it cannot be read.
[[nodiscard]] bool TryGetCurPeriodOfFormId(const std::string& formId, std::string& period);

// "period#", "rpt_period#": {"state":"1","value":"<previous code or empty>"}.
std::string ReportPeriodFindPreviousPeriod(const std::string& parameter);
// "tab_type_id#", "relative_value#" ("-1"): {"state":"1","value":"<code>"} or the message.
std::string ReportPeriodFindRelativePeriod(const std::string& parameter);
