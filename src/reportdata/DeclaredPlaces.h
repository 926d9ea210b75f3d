#pragma once
// The decimal places the cells of a form declare: a real-number cell takes the places of the indicator
// that gives its type (its column's, or its row's in a sub-table without a column set). The store keeps
// such a value at those places, rounded half away from zero, whoever writes it: the data entry page
// (which marks a typed value with more and rounds a computed one), a save that bypasses the page, a
// calculation, a data package or a single table imported; a summary adds the values so kept.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "util/Text.h"

class CCellPlaces {
  public:
    // The form in force for the table type at the period: the latest BEGIN_DATE not after it. False when
    // the store cannot be read; a type without such a form declares nothing.
    [[nodiscard]] bool ReadForTabType(const std::string& tabTypeId, const std::string& period);
    // The form of that code, whatever its period. False when the store cannot be read.
    [[nodiscard]] bool ReadForFormCode(const std::string& formCode);
    // The places of a cell, or -1 when it declares none.
    int PlacesOf(const std::string& sid, const std::string& xid, const std::string& yid) const;
    // The values of cell rows (SID, XID, YID, VAL) rounded to their places. False for a value that is
    // no number (left as it is).
    bool RoundRows(RowList& rows) const;
    // Why real cell rows (SID, XID, YID, VAL) cannot be stored: the first value that needs more
    // significant digits at its places than a real keeps ("超出精度…"); empty when every one fits.
    std::string RefuseBeyondPrecision(const RowList& rows) const;
    // The same for every row of a cell table (SID, XID, YID, VAL) of the main database, a number stored
    // as text included. False when an update fails.
    [[nodiscard]] bool RoundTable(const std::string& table) const;
    // A SQL expression of a cell row's VAL (beside its SID, XID, YID) as an export writes it: a number of
    // a cell that declares places padded to them ("2345.50"), one with more places whole; any other value
    // as it is.
    std::string BuildShownValueSql() const;
    // A SQL expression of the places a cell row (SID, XID, YID) declares, -1 where it declares none: the
    // places fits_real_digits takes.
    std::string BuildPlacesSql() const;
    bool DeclaresNone() const { return places.empty(); }
    // A cell of the form as its user knows it: the form's name and code, the sub-table, the row's and the
    // column's indicator by name with its code beside (a floating row or an axis without a set by its
    // number), e.g. "一号表（F1），子表1，行“甲”（01），列“本期”（1）". False when the store cannot be read.
    [[nodiscard]] bool DescribeCell(const std::string& sid, const std::string& xid, const std::string& yid,
                                    std::string& words) const;
    // Removes from a staged cell table (SID, XID, YID) the cells of the form's sub-tables that the form
    // does not hold: a row or column of an indicator set wider than the form (any row of a floating
    // sub-table is held). Cells of other sub-tables (the header's) stay. False when the delete fails.
    [[nodiscard]] bool DropCellsOutsideForm(const std::string& table) const;

  private:
    // The form the query's one row gives (STRU_DESC, FORM_CODE, FORM_NAME); none declares nothing.
    [[nodiscard]] bool ReadForm(const std::string& sql);
    [[nodiscard]] bool ReadStructure(const std::string& structure);
    // The cells that declare places, as SQL conditions over SID, XID, YID, each with its places.
    std::vector<std::pair<std::string, int>> BuildPlacesConditions() const;
    struct CSub {
        bool byColumn = true;  // the column set's indicator (YID) gives the type, else the row's (XID)
        std::map<std::string, int> places;  // indicator id -> places
    };
    std::map<std::string, CSub> places;  // SID -> its declared places; only sub-tables that declare any
    std::vector<std::pair<std::string, std::string>> held;  // SID -> the SQL condition of its cells
    std::map<std::string, std::string> listed;  // set -> the ids of the members the form lists, a SQL list
    std::string formCode, formName;
    struct CAxes {
        std::string rowSet, colSet;
        bool floating = false;
    };
    std::map<std::string, CAxes> axes;  // SID -> its row and column sets
};

// A staged cell table (VID, SID, XID, YID, VAL) of data type `type` made as the store keeps its values,
// before it is written there: NINT values whole (RoundDecimalColumn), NFLOAT values at the places
// `places` declares; any other type as it is. False when an update fails.
[[nodiscard]] bool RoundStagedCells(const std::string& table, const std::string& type,
                                    const CCellPlaces& places);
