// The types the column cells of forms were published with: the designer's type of the indicator on
// the form, the dictionary's only where the form gives none. A dictionary may leave its types unset
// while the forms carry them, so the import judges cells by these.

#include <json/json.h>

#include <map>

#include "datapackage/PackageImportSteps.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/DesignLinks.h"
#include "util/AsciiText.h"

namespace {

bool IsCellType(const std::string& type) {
    return type == "CCHAR" || type == "NINT" || type == "NFLOAT";
}

}  // namespace

bool BuildPublishedCellTypes(const std::string& formIds, const std::string& table) {
    CGSysEnv& env = GetSysEnv();
    const std::string t = QuoteSqlName(table);
    RowList forms, links;
    if (env.updateDB("drop table if exists " + t) != 0 ||
        env.updateDB(
            "create table " + t +
            " (FORM_ID INTEGER, SID INTEGER, INDICATOR_ID INTEGER, ISET_CODE TEXT, CELL_TYPE TEXT)") != 0 ||
        !env.tryGetRows("select FORM_ID, STRU_DESC from RE_FORM where FORM_ID in (" + formIds + ")", forms) ||
        !env.tryGetRows("select R.FORM_ID, R.SID, R.INDICATOR_ID, R.ISET_CODE, R.INDICATOR_CODE, "
                        "ifnull(I.LOGIC_TYPE,'') from RL_FORM_INDICATOR R left join IN_INDICATOR I on "
                        "I.ISET_CODE=R.ISET_CODE and I.INDICATOR_ID=R.INDICATOR_ID where R.XY_FLAG=1 and "
                        "R.FORM_ID in (" +
                            formIds + ")",
                        links))
        return false;
    std::map<std::string, Json::Value> norms;
    for (const StringList& form : forms)
        if (form.size() >= 2)
            norms[form[0]] = ReadStructureSection(form[1], "Norm");
    RowList rows;
    for (const StringList& link : links) {
        if (link.size() < 6)
            continue;
        std::string type =
            ToUpperAscii(TrimAsciiSpace(GetNormIndicatorType(norms[link[0]], link[3], link[4])));
        if (!IsCellType(type))
            type = ToUpperAscii(TrimAsciiSpace(link[5]));
        // Neither the form nor the dictionary types the cell: nothing to judge its value by.
        if (!IsCellType(type))
            type.clear();
        rows.push_back({link[0], link[1], link[2], link[3], type});
    }
    return rows.empty() || env.compileMulDB("insert into " + t + " values (?,?,?,?,?)", rows) == 0;
}
