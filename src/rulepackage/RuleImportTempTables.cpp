#include "rulepackage/RuleImportTempTables.h"

#include "env/SysEnv.h"
#include "rulepackage/RuleImportCommon.h"

void DropRuleImportTempTables() {
    for (const char* prefix : {kStagedIndicators, kStagedSets, kStagedForms, kStagedSummaryTables, kStagedCalcFormulas,
                               kStagedChecks, kStagedCheckFormulas, kStagedRelations})
        GetSysEnv().updateDB("drop table if exists " + StagingTable(prefix));
}
