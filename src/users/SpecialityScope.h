#pragma once
// What of the installation belongs to the session's speciality. Every item belongs to one: a rule by its
// speciality link, a form by its own link or a rule of the speciality it stands in, a table type (its
// periods and reports) by its forms, a check and a calculation formula by their form, a summary table
// by its class, an indicator set by its system. A speciality's administrator keeps the items of its
// own speciality only; elsewhere it is an ordinary user.

#include <string>

// How far the session keeps the items beyond what its role was given: the command line and the system
// user every item, a speciality's administrator (working in its administrator role) the items of the
// session's speciality, any other user none.
enum class KeeperReach { kNone, kSpeciality, kWhole };

// False when it cannot be read.
[[nodiscard]] bool TryGetKeeperReach(KeeperReach& reach);

// Statements (not run) selecting the items of the session's speciality, by their key column: every item
// but those of other specialities only (an item linked to no speciality is no other's).
std::string SelectSpecialityFormIds();          // FORM_ID
std::string SelectSpecialityRuleIds();          // RULE_ID
std::string SelectSpecialityTabTypeIds();       // TAB_TYPE_ID
std::string SelectSpecialityCheckCodes();       // CHECK_CODE
std::string SelectSpecialityFormulaIds();       // CALC_FORMULA_ID
std::string SelectSpecialitySummaryTableIds();  // TABLE_ID
std::string SelectSpecialitySystemCodes();      // ISYS_CODE
std::string SelectSpecialitySetCodes();         // ISET_CODE
// The systems of other specialities only (the session's changes none of them; a code that names no
// system is none of them).
std::string SelectOtherSpecialitySystemCodes();  // ISYS_CODE

// The refusal a speciality's administrator is given for an item of another speciality, naming the item
// ("这张报表", "这个审核关系"...), and `other` for any other user; which one by the session's reach (the
// refusal is only chosen here, not decided).
std::string ChooseRefusalByReach(const char* item, const char* other);
