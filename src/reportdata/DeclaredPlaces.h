#pragma once
// The decimal places the cells of a form declare: a real-number cell takes the places of the indicator
// that gives its type (its column's, or its row's in a sub-table without a column set). The store keeps
// such a value at those places, whoever writes it: the data entry page (which marks a value with more),
// a save that bypasses the page, or a calculation.

#include <map>
#include <string>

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
    // The same for every row of a cell table (SID, XID, YID, VAL) of the main database. False when an
    // update fails.
    [[nodiscard]] bool RoundTable(const std::string& table) const;
    // A SQL expression of a cell row's VAL (beside its SID, XID, YID) as a user sees it: a number of a
    // cell that declares places is the text with exactly those decimals ("2345.50"); any other value
    // stays as it is.
    std::string BuildShownValueSql() const;
    bool DeclaresNone() const { return places.empty(); }

  private:
    [[nodiscard]] bool ReadStructure(const std::string& structure);
    struct CSub {
        bool byColumn = true;  // the column set's indicator (YID) gives the type, else the row's (XID)
        std::map<std::string, int> places;  // indicator id -> places
    };
    std::map<std::string, CSub> places;  // SID -> its declared places; only sub-tables that declare any
};
