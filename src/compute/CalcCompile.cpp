#include "compute/CalcCompile.h"

#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/Time.h"

namespace {

// What a failed compile or extraction leaves on the formula.
void RecordCalcCompileFailure(const std::string& formulaId) {
    GetSysEnv().compileDB(
        "update CALC_FORMULA set COMPILE_STATE = ?,COMPILE_TIME= ? where CALC_FORMULA_ID = ?",
        {"-1", std::to_string(GetCurrentTimeMs()), formulaId});
}

}  // namespace

void CompileCalcFormula(std::string& answer, const std::string& parameter) {
    std::string formulaId;
    GetJsonPathValue(formulaId, "calc_formula_id#", parameter, 1);
    answer = BuildFailureReply("计算公式编译功能尚未提供");
    RecordCalcCompileFailure(formulaId);
}

bool CheckCalcFormulaSources(const std::string& formulaId, StringList& formCodes) {
    (void)formCodes;
    RecordCalcCompileFailure(formulaId);
    return false;
}
