#pragma once
// Row-code cells: every row of a two-axis sub-table that holds values carries a cell YID 0 in the CCHAR
// table whose VAL is the row indicator's INDICATOR_CODE.

#include <string>

// Finds the (vid, sid, xid) rows of cellTable that have values but no row-code cell in codeTable, for
// the two-axis sub-tables of the forms (formIds: a comma list or sub-select of FORM_IDs), into the work
// table <cellTable>_cid. found tells whether any row was found. False with error "处理cid项数据时失败".
bool FindMissingCidItems(const std::string& cellTable, const std::string& codeTable,
                         const std::string& formIds, bool& found, std::string& error);
// Adds the missing row-code cells. False with error "处理cid项数据时失败".
bool RepairCidItems(const std::string& cellTable, const std::string& codeTable, const std::string& formIds,
                    std::string& error);
// RepairCidItems for the one form of that FORM_CODE. False with error "处理cid项数据时失败" also when
// no form has the code.
bool RepairCidItemsByFormCode(const std::string& cellTable, const std::string& codeTable,
                              const std::string& formCode, std::string& error);
