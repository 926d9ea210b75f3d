/*
 * Routes the commands on indicator sets, from description and copying through comparison to
 * submitting or cancelling a modification. Each writing command commits by itself, so comparing
 * and then submitting are two transactions, and a failed submission leaves a committed comparison
 * in place. Look-ups return the implementation's reply as it is. Where two commands share an
 * implementation, a fixed argument chosen here separates them.
 */
#include "handlers/IndicatorSetHandlers.h"

#include "handlers/HandlerFamily.h"
#include "indicators/ExtraColumns.h"
#include "indicators/IndicatorLists.h"
#include "indicators/IndicatorSets.h"
#include "indicators/SetCheckOut.h"
#include "indicators/SetComparison.h"
#include "indicators/SetSubmission.h"

std::string indicatorSys_findfieldtype(std::string /*parameter*/) {
    // The request is not used, so the answer cannot depend on what the page sends.
    return IndicatorSysFindfieldtype();
}

std::string indicatorSet_getIndStruDesc(std::string parameter) {
    return IndicatorSetGetIndStruDesc(parameter, "");
}

std::string indicatorSet_findIndStruDesc2(std::string parameter) {
    // Same implementation as indicatorSet_getIndStruDesc, which passes an empty text where this
    // command passes "ForUpdate".
    return IndicatorSetGetIndStruDesc(parameter, "ForUpdate");
}

std::string indicatorSet_findAllIndicatorSet(std::string parameter) {
    return IndicatorSetFindAllIndicatorSet(parameter);
}

std::string indicatorSet_modifyIndicatorSet(std::string parameter) {
    return RunTransaction([&] { return IndicatorSetModifyIndicatorSet(parameter); });
}

std::string indicatorSet_findIndicatorSet(std::string parameter) {
    return IndicatorSetFindIndicatorSet(parameter, 0);
}

std::string indicatorSet_findIndicatorSet2(std::string parameter) {
    // Differs from indicatorSet_findIndicatorSet only in the 2 passed instead of 0.
    return IndicatorSetFindIndicatorSet(parameter, 2);
}

std::string indicatorSet_copyIndicatorSet(std::string parameter) {
    // A copy that fails part-way is rolled back, so no partly written set stays in the database.
    return RunTransaction([&] { return IndicatorSetCopyIndicatorSet(parameter); });
}

std::string indicatorSet_createIndicatorSetBase(std::string parameter) {
    // This is a separate implementation from the one behind indicatorSet_createIndicatorSet, so a
    // change to one does not reach the other.
    return RunTransaction([&] { return IndicatorSetCreateIndicatorSetBase(parameter); });
}

std::string indicatorSet_removeSet(std::string parameter) {
    return RunTransaction([&] { return IndicatorSetRemoveSet(parameter); });
}

std::string indicatorSet_findDifferOrContent(std::string parameter) {
    return IndicatorSetFindDifferOrContent(parameter);
}

std::string indicatorSet_findOldSetCode(std::string parameter) {
    return IndicatorSetFindOldSetCode(parameter);
}

std::string indicatorSet_modifyISetStruDesc(std::string parameter) {
    return RunTransaction([&] { return IndicatorSetModifyISetStruDesc(parameter); });
}

std::string indicator_findIncicatorBySetCode(std::string parameter) {
    // The second argument is fixed at 0 for this command, whatever the request contains.
    return FindIndicatorsBySetCode(parameter, 0);
}

std::string baseMetadata_createCol(std::string parameter) {
    return RunTransaction([&] { return BaseMetadataCreateCol(parameter); });
}

std::string baseMetadata_removeCol(std::string parameter) {
    return RunTransaction([&] { return BaseMetadataRemoveCol(parameter); });
}

std::string indicatorSet_findSetModifyState(std::string parameter) {
    return IndicatorSetFindSetModifyState(parameter);
}

std::string indicatorSet_compareSet(std::string parameter) {
    // The comparison runs in a transaction, so results it stores are kept only when it answers
    // state "1". A reply with any other state is returned to the page, but nothing written for it
    // remains.
    return RunTransaction([&] { return IndicatorSetCompareSet(parameter); });
}

std::string indicatorSet_findSetValidateInfo(std::string parameter) {
    return IndicatorSetFindSetValidateInfo(parameter);
}

std::string indicatorSet_findRelativeRptForm(std::string parameter) {
    return IndicatorSetFindRelativeRptForm(parameter);
}

std::string indicatorSet_findRptFormValidateInfo(std::string parameter) {
    return IndicatorSetFindRptFormValidateInfo(parameter);
}

std::string indicatorSet_findModifiedSetInfo(std::string parameter) {
    return IndicatorSetFindModifiedSetInfo(parameter);
}

std::string indicatorSet_findOriginalSetInfo(std::string parameter) {
    return IndicatorSetFindOriginalSetInfo(parameter);
}

std::string indicatorSet_findAlikeItems(std::string parameter) {
    return IndicatorSetFindAlikeItems(parameter);
}

std::string indicatorSet_submitModify(std::string parameter) {
    // The flag is fixed at false, so a page cannot ask for the other behaviour of the submission
    // through this command.
    return RunTransaction([&] { return IndicatorSetSubmitModify(parameter, false); });
}

std::string indicatorSet_cancelModify(std::string parameter) {
    // If cancelling fails, the rollback leaves the modification as it stood before the command,
    // and it can be cancelled again.
    return RunTransaction([&] { return IndicatorSetCancelModify(parameter); });
}

std::string indicatorSet_cancelDelete(std::string parameter) {
    return RunTransaction([&] { return IndicatorSetCancelDelete(parameter); });
}

std::string collectRptDesign_findValueScope(std::string parameter) {
    // The other collectRptDesign handlers are in FormListHandlers.cpp; like them, this one opens
    // no transaction.
    return CollectRptDesignFindValueScope(parameter);
}
