#pragma once
// Handlers of the group "ruleTransfer": each forwards the parameter to its implementation in
// exchange/ without a transaction (nothing but a work table is written in the database, and that
// outside any transaction) and answers its reply unchanged.

#include <string>

std::string ruleTransfer_getModel(std::string parameter);
std::string ruleTransfer_saveModel(std::string parameter);
std::string ruleTransfer_deleteModel(std::string parameter);
std::string ruleTransfer_getAllModel(std::string parameter);
std::string ruleTransfer_selectFile(std::string parameter);
std::string ruleTransfer_nameSaveFile(std::string parameter);
std::string ruleTransfer_getRuleContent(std::string parameter);
std::string ruleTransfer_getDataZipContent(std::string parameter);
std::string ruleTransfer_compareRule(std::string parameter);
std::string ruleTransfer_getFormlook(std::string parameter);
std::string ruleTransfer_getFormStru(std::string parameter);
std::string ruleTransfer_getIsetInfo(std::string parameter);
std::string ruleTransfer_getRuleDiff(std::string parameter);
std::string ruleTransfer_exeTransfer(std::string parameter);
