#pragma once
// The seven section writers of a rule package export, and the two section writers of the source rule
// package that the server exchange builds on the same container. A writer reads the page's choices
// for its section from the request, appends its fragment to the guide, the path of every file it wrote
// to the file list and its counts to the count text, and answers {"state":"1"}, or a failure reply
// whose value is the message. Writers only read the database. Every code or id the page chose reaches
// SQL through a working table of the connection (see LoadCodeTable), never as SQL text; ids must be
// whole numbers.

#include <string>

#include "db/DatabaseHolder.h"
#include "util/Text.h"

// What the writers of one export share.
struct CRuleExportRun {
    std::string request;                  // the page's choices (the command's parameter)
    std::string guide;                    // the guide's section fragments so far
    StringList files;                     // every file written, in package order
    std::string counts;                   // the report's count lines
    CDatabaseHolder* database = nullptr;  // the run's own connection
    std::string folder;                   // the work folder, ending with "/"
    std::string userId;
    std::string specCode;
};

std::string ExportIndicatorSection(CRuleExportRun& run);
std::string ExportRuleSection(CRuleExportRun& run);
std::string ExportCheckSection(CRuleExportRun& run);
std::string ExportCalcSection(CRuleExportRun& run);
std::string ExportSummarySection(CRuleExportRun& run);
std::string ExportModelSection(CRuleExportRun& run);
std::string ExportQuerySection(CRuleExportRun& run);

// The writers in package order.
using RuleExportSectionWriter = std::string (*)(CRuleExportRun&);
inline constexpr RuleExportSectionWriter kRuleExportSections[] = {
    ExportIndicatorSection, ExportRuleSection,  ExportCheckSection, ExportCalcSection,
    ExportSummarySection,   ExportModelSection, ExportQuerySection,
};

// The source rule package's indicator and rule sections, on the main database, into `folder` (ending
// with "/"). The request is {"indicator":{"iset_code":[codes]},"rule":{"form":[ids]}}. The indicator
// section holds the chosen sets (but 'FORMBASE' in its blocks) and every indicator system of type 1 of
// the speciality; the rule section the chosen forms and every rule of the speciality; its "option" is
// empty. Each appends its fragment to `guide` and answers {"state":"1"}, or "导出指标失败" /
// "传入参数不符要求" / "导出制度报表失败". The caller writes the version file (WriteZipVerDesc) and
// completes the guide.
std::string ExportSpeIndicatorSection(const std::string& request, const std::string& folder,
                                      std::string& guide);
std::string ExportSpeRuleSection(const std::string& request, const std::string& folder, std::string& guide);
