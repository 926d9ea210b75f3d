#include "users/SpecialityScope.h"

#include "db/SqlText.h"
#include "env/SysEnv.h"

namespace {

std::string QuotedSpeciality() {
    return QuoteSqlText(GetSysEnv().GetSpecCode());
}

// Items linked to a speciality but never to the session's: another speciality's. An item linked to
// none (or to a blank speciality) is no other speciality's.
std::string HavingNoneOfThisSpeciality(const char* column) {
    return std::string(" group by ") + column + " having max(ifnull(SPE_CODE,'')=" + QuotedSpeciality() +
           ")=0 and max(ifnull(SPE_CODE,'')<>'')=1";
}

std::string SelectOtherSpecialityFormIds() {
    return "select FORM_ID from (select FORM_ID, SPE_CODE from RL_FM_SPE union all select l.FORM_ID, s.SPE_CODE from "
           "RL_FORM_RULE l, RL_RULE_SPE s where l.RULE_ID=s.RULE_ID) where FORM_ID is not null" +
           HavingNoneOfThisSpeciality("FORM_ID");
}

// Codes (of forms, or of table types) all of whose forms are another speciality's.
std::string SelectOtherSpecialityFormColumn(const char* column) {
    return std::string("select ") + column + " from RE_FORM where " + column + " is not null group by " + column +
           " having min(FORM_ID in (" + SelectOtherSpecialityFormIds() + "))=1";
}

std::string SelectOtherSpecialitySetCodes() {
    return "select ISET_CODE from RL_ISET_ISYS where ISET_CODE is not null group by ISET_CODE having "
           "min(ifnull(ISYS_CODE,'') in (" +
           SelectOtherSpecialitySystemCodes() + "))=1";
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
    return "select FORM_ID from RE_FORM where FORM_ID not in (" + SelectOtherSpecialityFormIds() + ")";
}

std::string SelectSpecialityRuleIds() {
    return "select RULE_ID from RE_RULE where RULE_ID not in (select RULE_ID from RL_RULE_SPE where RULE_ID is not null" +
           HavingNoneOfThisSpeciality("RULE_ID") + ")";
}

std::string SelectSpecialityTabTypeIds() {
    return "select TAB_TYPE_ID from RE_TAB_TYPE where ifnull(TAB_TYPE_CODE,'') not in (" +
           SelectOtherSpecialityFormColumn("TAB_TYPE_CODE") + ")";
}

std::string SelectSpecialityCheckCodes() {
    return "select CHECK_CODE from CK_CHECK where ifnull(CHECK_OBJECT,'') not in (" +
           SelectOtherSpecialityFormColumn("FORM_CODE") + ")";
}

std::string SelectSpecialityFormulaIds() {
    return "select CALC_FORMULA_ID from CALC_FORMULA where ifnull(FORM_ID,'') not in (" +
           SelectOtherSpecialityFormIds() + ")";
}

std::string SelectSpecialitySummaryTableIds() {
    return "select TABLE_ID from SUMMARY_TABLE where TABLE_ID not in (select l.TABLE_ID from RL_SUMMARY_TABLE_CLASS l, "
           "SUMMARY_TABLE_CLASS c where l.CLASS_ID=c.CLASS_ID and l.TABLE_ID is not null" +
           HavingNoneOfThisSpeciality("l.TABLE_ID") + ")";
}

std::string SelectOtherSpecialitySystemCodes() {
    return "select ISYS_CODE from RL_SPE_ISYS where ISYS_CODE is not null" + HavingNoneOfThisSpeciality("ISYS_CODE");
}

std::string SelectSpecialitySetCodes() {
    const std::string other = SelectOtherSpecialitySetCodes();
    // A set being made stands in the working copies first.
    return "select ISET_CODE from IN_INDICATOR_SET where ISET_CODE not in (" + other +
           ") union select ISET_CODE from IN_INDICATOR_SET2 where ISET_CODE not in (" + other + ")";
}

std::string ChooseRefusalByReach(const char* item, const char* other) {
    KeeperReach reach = KeeperReach::kNone;
    if (TryGetKeeperReach(reach) && reach == KeeperReach::kSpeciality)
        return std::string(item) + "不属于当前专业";
    return other;
}
