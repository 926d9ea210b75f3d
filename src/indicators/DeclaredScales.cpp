/*
 * Finds the declared decimal places of a set's indicators in two steps: the set's column
 * description tells at which position the SCALE column stands, and each NFLOAT indicator's value
 * list is then read at that position. A value that is no usable number of places is skipped, so
 * its indicator counts as declaring none.
 */
#include "indicators/DeclaredScales.h"

#include <cstdlib>

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "indicators/IndicatorStructure.h"
#include "util/AsciiText.h"

namespace {

// The most places a declared scale may ask for: a real keeps about 15 significant digits.
constexpr int kMostPlaces = 15;

}  // namespace

bool ReadDeclaredScales(const std::string& setCode, std::map<std::string, int>& byId,
                        std::map<std::string, int>& byCode) {
    byId.clear();
    byCode.clear();
    CGSysEnv& env = GetSysEnv();
    std::string struDesc;
    bool found = false;
    if (!env.tryGetFirstCell("select STRU_DESC from IN_INDICATOR_SET where ISET_CODE = " + QuoteSqlText(setCode),
                             struDesc, found))
        return false;
    StringList names;
    if (!found || !ReadStruDescOtherFields(struDesc, names, nullptr))
        return true;  // no set, or no readable columns: nothing declared
    // The number of names stands for "not found". The loop does not stop at a match, so of two
    // SCALE columns the last one counts.
    size_t scale = names.size();
    for (size_t i = 0; i < names.size(); ++i)
        if (EqualsNoCaseAscii(TrimAsciiSpace(names[i]), "SCALE"))
            scale = i;
    if (scale == names.size())
        return true;
    RowList rows;
    if (!env.tryGetRows("select INDICATOR_ID, CODE, OTHERS from IN_INDICATOR where ISET_CODE = " +
                            QuoteSqlText(setCode) + " and upper(trim(LOGIC_TYPE)) = 'NFLOAT'",
                        rows))
        return false;
    for (const StringList& row : rows) {
        StringList values;
        if (row.size() < 3 || !ReadOthersTexts(row[2], values) || scale >= values.size())
            continue;
        const std::string places = TrimAsciiSpace(values[scale]);
        // Two characters at most keep atoi far within range: "2" gives 2 and "-1" is skipped,
        // while "16" passes here and falls to the limit below.
        if (places.empty() || places.size() > 2 || places[0] == '-' || !IsIntegerText(places))
            continue;
        const int count = std::atoi(places.c_str());
        if (count > kMostPlaces)
            continue;
        byId[row[0]] = count;
        byCode[row[1]] = count;
    }
    return true;
}
