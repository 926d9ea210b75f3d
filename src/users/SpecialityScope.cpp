#include "users/SpecialityScope.h"

#include "db/SqlText.h"
#include "env/SysEnv.h"

namespace {

std::string QuotedSpeciality() {
    return QuoteSqlText(GetSysEnv().GetSpecCode());
}

}  // namespace

bool TryGetKeeperReach(KeeperReach& reach) {
    CGSysEnv& env = GetSysEnv();
    reach = KeeperReach::kWhole;
    if (env.GetCurrentUserID().empty())
        return true;
    bool system = false, manager = false;
    if (!env.tryHasRow("select 1 from US_USER where USR_CLS_CODE=1 and USR_ID=" + QuoteSqlText(env.GetCurrentUserID()),
                       system) ||
        (!system && !env.TryIsUserSpeManager(manager)))
        return false;
    reach = system ? KeeperReach::kWhole : manager ? KeeperReach::kSpeciality : KeeperReach::kNone;
    return true;
}

std::string SelectSpecialityFormIds() {
    const std::string spec = QuotedSpeciality();
    return "select FORM_ID from RL_FM_SPE where SPE_CODE=" + spec +
           " union select l.FORM_ID from RL_FORM_RULE l, RL_RULE_SPE s where l.RULE_ID=s.RULE_ID and s.SPE_CODE=" + spec;
}

std::string SelectSpecialityRuleIds() {
    return "select RULE_ID from RL_RULE_SPE where SPE_CODE=" + QuotedSpeciality();
}

std::string SelectSpecialityTabTypeIds() {
    return "select t.TAB_TYPE_ID from RE_TAB_TYPE t, RE_FORM f where f.TAB_TYPE_CODE=t.TAB_TYPE_CODE and f.FORM_ID in (" +
           SelectSpecialityFormIds() + ")";
}

std::string SelectSpecialityCheckCodes() {
    return "select k.CHECK_CODE from CK_CHECK k, RE_FORM f where k.CHECK_OBJECT=f.FORM_CODE and f.FORM_ID in (" +
           SelectSpecialityFormIds() + ")";
}

std::string SelectSpecialityFormulaIds() {
    return "select CALC_FORMULA_ID from CALC_FORMULA where FORM_ID in (" + SelectSpecialityFormIds() + ")";
}

std::string SelectSpecialitySummaryTableIds() {
    return "select l.TABLE_ID from RL_SUMMARY_TABLE_CLASS l, SUMMARY_TABLE_CLASS c where l.CLASS_ID=c.CLASS_ID and "
           "c.SPE_CODE=" +
           QuotedSpeciality();
}

std::string SelectSpecialitySystemCodes() {
    return "select ISYS_CODE from RL_SPE_ISYS where SPE_CODE=" + QuotedSpeciality();
}

std::string SelectSpecialitySetCodes() {
    return "select ISET_CODE from RL_ISET_ISYS where ISYS_CODE in (" + SelectSpecialitySystemCodes() + ")";
}

std::string ChooseRefusalByReach(const char* item, const char* other) {
    KeeperReach reach = KeeperReach::kNone;
    if (TryGetKeeperReach(reach) && reach == KeeperReach::kSpeciality)
        return std::string(item) + "不属于当前专业";
    return other;
}
