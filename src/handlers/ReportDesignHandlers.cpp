/*
 * Serves the design of report forms: creating, changing, placing, comparing and publishing them,
 * and moving their structure and page files in and out. Nearly every command is one call inside
 * one transaction, lookups included; only reportDesign_findRptFormValidateInfo and
 * dataEdit_getTabDes go straight to their implementation. Replacing a form is the one command with
 * a step in front, a check of the design right made before its transaction opens.
 */
#include "handlers/ReportDesignHandlers.h"

#include "forms/DesignCopies.h"
#include "forms/DesignLock.h"
#include "forms/DesignRights.h"
#include "forms/FormComparison.h"
#include "forms/FormCreation.h"
#include "forms/FormPageFiles.h"
#include "forms/FormPlacement.h"
#include "forms/FormPublish.h"
#include "forms/SameKindForms.h"
#include "handlers/HandlerFamily.h"
#include "json/JsonPath.h"

std::string reportdesign_insertReportTableByID(std::string parameter) {
    return RunTransaction([&] { return ReportdesignInsertReportTableByID(parameter); });
}

std::string reportdesign_findReportTableByID(std::string parameter) {
    return RunTransaction([&] { return ReportdesignFindReportTableByID(parameter); });
}

// The parameter has no name because the list takes no input; it stays in the signature so that the
// handler has the same shape as the others.
std::string reportdesign_findAllReportTable(std::string) {
    return RunTransaction([] { return ReportdesignFindAllReportTable(); });
}

std::string reportdesign_removeReportTableByID(std::string parameter) {
    return RunTransaction([&] { return ReportdesignRemoveReportTableByID(parameter); });
}

std::string reportdesign_modifyReportTableByID(std::string parameter) {
    return RunTransaction([&] { return ReportdesignModifyReportTableByID(parameter); });
}

std::string reportdesign_outputRDstrufile(std::string parameter) {
    return RunTransaction([&] { return ReportdesignOutputRDstrufile(parameter); });
}

// Structure and page files come in through separate commands, each with its own transaction, so a
// failed page file does not undo a structure file already taken in.
std::string reportdesign_inputRDstrufile(std::string parameter) {
    return RunTransaction([&] { return ReportdesignInputRDstrufile(parameter); });
}

std::string reportdesign_inputRDhtmlfile(std::string parameter) {
    return RunTransaction([&] { return ReportdesignInputRDhtmlfile(parameter); });
}

std::string reportDesign_replaceReportTableByID(std::string parameter) {
    // The rule import publishes the forms it brings as they are; from the page, the form is the user's to design.
    std::string formId;
    // The refusal text is the reply itself, and an empty one means that the right is there.
    // Checking ahead of RunTransaction means that a refused user opens no transaction and changes
    // no form.
    if (ReadJsonId(parameter, "FORM_ID#", formId))
        if (std::string refusal = RefuseFormDesignWithoutRight(formId); !refusal.empty())
            return refusal;
    return RunTransaction([&] { return ReportDesignReplaceReportTableByID(parameter, true); });
}

std::string reportDesign_findRptFormOfaKind(std::string parameter) {
    return RunTransaction([&] { return ReportDesignFindRptFormOfaKind(parameter); });
}

std::string reportDesign_compareRptForms(std::string parameter) {
    return RunTransaction([&] { return ReportDesignCompareRptForms(parameter); });
}

// Runs without a transaction, unlike the two form lookups above it.
std::string reportDesign_findRptFormValidateInfo(std::string parameter) {
    return ReportDesignFindRptFormValidateInfo(parameter);
}

std::string reportRule_modifyForm(std::string parameter) {
    return RunTransaction([&] { return ReportRuleModifyForm(parameter); });
}

std::string reportRule_createReportForm(std::string parameter) {
    return RunTransaction([&] { return ReportRuleCreateReportForm(parameter); });
}

// Undoing and setting the design are separate commands, each committed by itself, so the state
// left by one is what the next one finds.
std::string reportRule_undoFormDesign(std::string parameter) {
    return RunTransaction([&] { return ReportRuleUndoFormDesign(parameter); });
}

std::string reportRule_setFormDesign(std::string parameter) {
    return RunTransaction([&] { return ReportRuleSetFormDesign(parameter); });
}

std::string reportRule_findFormPeriod(std::string parameter) {
    return RunTransaction([&] { return ReportRuleFindFormPeriod(parameter); });
}

// The whole move is one transaction, so a failure part way cannot leave the form taken from one
// place and missing from the other.
std::string reportRule_cutPasteForm(std::string parameter) {
    return RunTransaction([&] { return ReportRuleCutPasteForm(parameter); });
}

// Writes no table, yet runs in a transaction: its two page files take their names together at the
// commit, or neither does.
std::string dataEdit_getPageURL(std::string parameter) {
    return RunTransaction([&] { return DataEditGetPageURL(parameter); });
}

// Needs no common commit, unlike dataEdit_getPageURL, and so calls its implementation directly.
std::string dataEdit_getTabDes(std::string parameter) {
    return DataEditGetTabDes(parameter);
}
