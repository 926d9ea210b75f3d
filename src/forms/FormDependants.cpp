#include "forms/FormDependants.h"

#include <algorithm>

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/EngineHooks.h"
#include "json/JsonPath.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"
#include "util/Text.h"

namespace {

// "<column> like '%<code>%' escape '\'": the code matched literally anywhere in the text.
std::string MentionCondition(const std::string& column, const std::string& formCode) {
    return " " + column + " like " + QuoteSqlPattern("%" + EscapeLikeText(formCode) + "%") + " escape '\\'";
}

constexpr const char* kFormulaSelect = "select CALC_FORMULA_ID from CALC_FORMULA where";

// The objects whose text mentions one of the codes (the preselection the exact tests then decide on);
// false when the read fails.
bool TrySelectMentioning(const std::string& select, const std::string& column, const StringList& formCodes,
                         RowList& rows) {
    StringList conditions;
    for (const std::string& code : formCodes)
        conditions.push_back(MentionCondition(column, code));
    return GetSysEnv().tryGetRows(select + JoinTexts(conditions, " or"), rows);
}

RowList SelectMentioning(const std::string& select, const std::string& column, const StringList& formCodes) {
    RowList rows;
    TrySelectMentioning(select, column, formCodes, rows);
    return rows;
}

// The calculation formulas whose text mentions one of the codes or that belong to one of the forms: a
// formula reads its own form as "$" without naming it. False when the read fails.
bool TrySelectFormulasReading(const StringList& formCodes, RowList& rows) {
    StringList conditions;
    for (const std::string& code : formCodes) {
        conditions.push_back(MentionCondition("CALC_TXT", code));
        conditions.push_back(
            " FORM_ID in (select FORM_ID from RE_FORM where FORM_CODE = " + QuoteSqlText(code) + ")");
    }
    return GetSysEnv().tryGetRows(std::string(kFormulaSelect) + JoinTexts(conditions, " or"), rows);
}

RowList SelectFormulasReading(const StringList& formCodes) {
    RowList rows;
    TrySelectFormulasReading(formCodes, rows);
    return rows;
}

// Whether element 1 of a data-source row is one of the codes (a row without it names no form).
bool RowNamesForm(const StringList& row, const StringList& formCodes) {
    return row.size() > 1 && std::find(formCodes.begin(), formCodes.end(), row[1]) != formCodes.end();
}

bool AnyRowNamesForm(const RowList& rows, const StringList& formCodes) {
    return std::any_of(rows.begin(), rows.end(),
                       [&](const StringList& row) { return RowNamesForm(row, formCodes); });
}

// The rows of a check's data sources; no rows when they cannot be read.
RowList ReadCheckSources(const std::string& dataSource) {
    std::string value;
    RowList rows;
    if (GetJsonPathValue(value, "datasource#value#", dataSource, 1))
        ParseJsonRows(rows, value);
    return rows;
}

// Whether a summary table's setting names one of the forms in one of its layers; a layer without
// readable data sources is passed over.
bool SettingNamesForm(const std::string& style, const StringList& formCodes) {
    std::string setting;
    Json::Value layers;
    if (!GetJsonPathValue(setting, "setting#", style, 1) || !ParseJson(setting, layers) || !layers.isObject())
        return false;
    for (const std::string& layer : layers.getMemberNames()) {
        Json::Value sources;
        std::string sourcesText;
        RowList rows;
        if (!GetJsonMemberNoCase(sources, layers[layer], "data_source"))
            continue;
        FormatJsonValue(sourcesText, sources);
        if (ParseJsonRows(rows, sourcesText) && AnyRowNamesForm(rows, formCodes))
            return true;
    }
    return false;
}

// The form codes a formula names; false when they cannot be read.
bool FormulaNamesForm(const std::string& formulaId, const StringList& formCodes) {
    StringList named;
    if (!ReadCalcFormulaSources(formulaId, named))
        return false;
    return std::any_of(named.begin(), named.end(), [&](const std::string& code) {
        return std::find(formCodes.begin(), formCodes.end(), code) != formCodes.end();
    });
}

void AppendOnce(StringList& list, const std::string& item) {
    if (std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(item);
}

constexpr const char* kCheckSelect = "select CHECK_CODE,DATASOURCE from CK_CHECK where";
constexpr const char* kSummarySelect = "select table_id,style from SUMMARY_TABLE where";

}  // namespace

bool CheckUsesForm(const std::string& formCode, const std::string& dataSource) {
    const std::string trimmed = TrimAsciiSpace(dataSource);
    return !trimmed.empty() && AnyRowNamesForm(ReadCheckSources(trimmed), {formCode});
}

bool SummaryTableUsesForm(const std::string& formCode, const std::string& style) {
    const std::string trimmed = TrimAsciiSpace(style);
    return !trimmed.empty() && SettingNamesForm(trimmed, {formCode});
}

bool CalcFormulaUsesForm(const std::string& formCode, const std::string& formulaId) {
    return FormulaNamesForm(formulaId, {formCode});
}

bool RecompileChecksUsingForm(const std::string& formCode) {
    RowList checks;
    if (!TrySelectMentioning(kCheckSelect, "DATASOURCE", {formCode}, checks))
        return false;
    for (const StringList& row : checks) {
        if (!CheckUsesForm(formCode, row[1]))
            continue;
        std::string answer;
        CompileDependentCheck(answer, "{\"check_code\":" + QuoteJsonText(row[0]) +
                                          ",\"check_object\":" + EmbedJsonText(row[1]) + "}");
    }
    return true;
}

bool RecompileSummaryTablesUsingForm(const std::string& formCode) {
    RowList tables;
    if (!TrySelectMentioning(kSummarySelect, "style", {formCode}, tables))
        return false;
    for (const StringList& row : tables) {
        if (!SummaryTableUsesForm(formCode, row[1]))
            continue;
        std::string answer;
        CompileDependentSummaryStyle(
            answer, "{\"table_id\":" + QuoteJsonText(row[0]) + ",\"style\":" + EmbedJsonText(row[1]) + "}");
    }
    return true;
}

bool RecompileCalcFormulasUsingForm(const std::string& formCode) {
    RowList formulas;
    if (!TrySelectFormulasReading({formCode}, formulas))
        return false;
    for (const StringList& row : formulas) {
        if (!CalcFormulaUsesForm(formCode, row[0]))
            continue;
        std::string answer;
        CompileDependentCalcFormula(answer, "{\"calc_formula_id\":" + QuoteJsonText(row[0]) + "}");
    }
    return true;
}

void FindChecksUsingForms(StringList& checkCodes, const StringList& formCodes) {
    if (formCodes.empty())
        return;
    for (const StringList& row : SelectMentioning(kCheckSelect, "DATASOURCE", formCodes))
        if (AnyRowNamesForm(ReadCheckSources(row[1]), formCodes))
            AppendOnce(checkCodes, row[0]);
}

void FindSummaryTablesUsingForms(StringList& tableIds, const StringList& formCodes) {
    if (formCodes.empty())
        return;
    for (const StringList& row : SelectMentioning(kSummarySelect, "style", formCodes))
        if (SettingNamesForm(row[1], formCodes))
            AppendOnce(tableIds, row[0]);
}

void FindCalcFormulasUsingForms(StringList& formulaIds, const StringList& formCodes) {
    if (formCodes.empty())
        return;
    for (const StringList& row : SelectFormulasReading(formCodes))
        if (FormulaNamesForm(row[0], formCodes))
            AppendOnce(formulaIds, row[0]);
}
