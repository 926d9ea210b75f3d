/*
 * Binds the ruleTransfer commands to the functions of exchange/: each handler makes one call with
 * the text it received and returns that call's text. No handler parses or checks the parameter,
 * none calls another and no state is kept between calls, so what a command accepts and answers is
 * decided in exchange/ alone. A command added here that has to write several rows as one unit
 * would need a transaction wrapper around its call, which none of these handlers has.
 */
#include "handlers/RuleTransferHandlers.h"

#include "exchange/ConversionModels.h"
#include "exchange/ConversionRun.h"
#include "exchange/PackageContents.h"
#include "exchange/PackageDetails.h"
#include "exchange/RuleComparison.h"

std::string ruleTransfer_getModel(std::string parameter) {
    return RuleTransferGetModel(parameter);
}

std::string ruleTransfer_saveModel(std::string parameter) {
    return RuleTransferSaveModel(parameter);
}

std::string ruleTransfer_deleteModel(std::string parameter) {
    return RuleTransferDeleteModel(parameter);
}

std::string ruleTransfer_getAllModel(std::string parameter) {
    return RuleTransferGetAllModel(parameter);
}

std::string ruleTransfer_selectFile(std::string parameter) {
    return RuleTransferSelectFile(parameter);
}

std::string ruleTransfer_nameSaveFile(std::string parameter) {
    return RuleTransferNameSaveFile(parameter);
}

std::string ruleTransfer_getRuleContent(std::string parameter) {
    return RuleTransferGetRuleContent(parameter);
}

std::string ruleTransfer_getDataZipContent(std::string parameter) {
    return RuleTransferGetDataZipContent(parameter);
}

std::string ruleTransfer_compareRule(std::string parameter) {
    return RuleTransferCompareRule(parameter);
}

std::string ruleTransfer_getFormlook(std::string parameter) {
    return RuleTransferGetFormlook(parameter);
}

std::string ruleTransfer_getFormStru(std::string parameter) {
    return RuleTransferGetFormStru(parameter);
}

std::string ruleTransfer_getIsetInfo(std::string parameter) {
    return RuleTransferGetIsetInfo(parameter);
}

std::string ruleTransfer_getRuleDiff(std::string parameter) {
    return RuleTransferGetRuleDiff(parameter);
}

std::string ruleTransfer_exeTransfer(std::string parameter) {
    return RuleTransferExeTransfer(parameter);
}
