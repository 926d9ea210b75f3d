#pragma once
// The parts of a data package import that its files share: reading the package's members and guide,
// and the steps the run takes each form through, in their order. A step works on the form's record and
// its staged tables; false when it cannot do its work (with its reason in `error` where it has one),
// true with the form's message in errMsg when its option stops the form.

#include <string>

#include "datapackage/PackageImportForm.h"
#include "util/Text.h"

// The staged tables of a form by position: the index, then the cells of each data type.
inline constexpr const char* kPackageDataTypes[4] = {"", "CCHAR", "NINT", "NFLOAT"};

// ---- the package's members and guide ----
// Names that become parts of table names: letters, digits and "_".
bool IsNamePart(const std::string& text);
// A package text file as DecodeFileText reads it (system code page, UTF-8 or marked UTF-16, up to a zero
// byte); false when it is no readable regular file.
bool ReadPackageMemberText(const std::string& path, std::string& text);
// The guide's tabList, as text and one row per form entry; false with the message of what is wrong
// (`missing` for a guide without a tabList or with an empty one).
bool ReadGuideTabList(const std::string& guide, std::string& tabList, RowList& elements, std::string& message,
                      const char* missing = "数据包向导文件中没有tabList参数");
// One required key of a form entry ("tabNum" …); false, with its failure message, when it is missing
// or empty.
bool ReadGuideEntryKey(const std::string& element, const std::string& key, std::string& value,
                       std::string& message);

// The validation checks and the store writer log the other way round: the text as the name, and
// their operation as the input.
void LogCheck(const std::string& prefix, const char* text, const char* operation);

// ---- the steps of one form ----
// Staging (PackageImportStaging.cpp).
bool LoadPackageFormFiles(MuTabImportStruct& r, std::string& error);
// axis 1: the column indicators against the package's indicator file; 2: the row indicators.
bool CheckPackageIndicatorIds(MuTabImportStruct& r, std::string& error, const std::string& taskId, int axis);
// The validation options (PackageImportOptions.cpp).
bool TransactMgtLevOption(MuTabImportStruct& r, const std::string& taskId, std::string& error);
bool TransactRecodeAndLikeRecodeOption(MuTabImportStruct& r, const std::string& taskId,
                                       const std::string& importMode, std::string& error);
// The stored reports of the package's codes under the form's range that are reported here, which no
// import may replace: recorded under the form's key (EX_TABS_VAL_RPTLOCKED); option affirm "0" stops
// the form naming them, any other leaves them out of the package and goes on with the rest.
bool TransactReportedReportsOption(MuTabImportStruct& r, const std::string& importMode, std::string& error);
// The reports recorded as reported under a form's key, "<code> <unit name>" each in the order found (the
// stored report's unit name, else its level's name, else its level), as a selection of one column and
// as its lines. False when they cannot be read.
bool BuildReportedReportsQuery(long long keyId, const std::string& formCode, const std::string& period,
                               std::string& sql);
bool ListReportedReports(long long keyId, const std::string& formCode, const std::string& period,
                         StringList& reports);
// Those reports in one text, the first 20 of them named and the rest counted.
std::string JoinReportedReports(const StringList& reports);
// What to do about them, said once after their list.
inline constexpr const char* kReturnFirst =
    "这些报表在本系统中已上报，不能替换：要导入数据包中的新报表，请先在 采集处理 › 报表统计 中退回这些报表，"
    "再重新导入数据包";
bool TransactPrimarySecondOption(MuTabImportStruct& r, const std::string& taskId, std::string& error);
bool TransactIndicatorRangeOption(MuTabImportStruct& r, std::string& error);
// The refused cells of a task as the user knows them, beside the findings the import keeps by ids: one
// row per cell under the form's key (KEYID, VID, SID, X_ID, Y_ID) with the report's code and unit name,
// the row's and the column's names, the value as typed and the reason in words.
std::string NamedCellsTable(const std::string& taskId);
// What to do when the package's rules differ from this installation's, said after what they refused.
inline constexpr const char* kImportNewRules =
    "若报送方已使用新的制度，请先导入新的制度（系统维护 › 制度导入），再重新导入数据包";
// `table` made anew with one row (FORM_ID, SID, INDICATOR_ID, ISET_CODE, CELL_TYPE) per column link of
// the forms `formIds` (an SQL list or selection): CELL_TYPE the type the form was published with for
// the indicator, the dictionary's where the form has none, empty where neither has one
// (PackageCellTypes.cpp). False when a statement fails.
bool BuildPublishedCellTypes(const std::string& formIds, const std::string& table);
bool DropUnsupportedDataTypes(MuTabImportStruct& r, std::string& error);
// The work table of the stored reports that like levels make twins of the package's (their codes, as
// frpt_code), which the write deletes before it writes; absent when there are none.
std::string LikeTwinsTable(const MuTabImportStruct& r);
// The write into the store (PackageImportWrite.cpp).
bool WriteImportedReports(MuTabImportStruct& r, const std::string& importMode, std::string& error);
bool TransferNintToNfloat(const MuTabImportStruct& r, const std::string& taskId, std::string& error);
// The run's outcome for the task's list: EXE_STATE 3 every report and cell of the package went in, 5
// some did not, 6 none did; and in words, the numbers imported of the package's and what was refused
// with its reason. False when the refused cells cannot be counted.
// `brief` says the same without the causes, for the run's reply: how many reports were taken and which
// forms left something out ("导入3/4张报表；未导入：子表（S1）的部分内容，原因见导入报告").
bool DescribeImportOutcome(const MuTabImportStructs& records, int& exeState, std::string& outcome,
                           std::string& brief);
// The task's description: {"FormsDesc":[…]}, one element per form in the run's order.
std::string BuildFormsDesc(const MuTabImportStructs& records);
