#include "periods/PeriodText.h"

#include "json/JsonPath.h"
#include "users/UsersSql.h"

StringList ReadJsonList(const std::string& text) {
    RowList rows;
    ParseJsonRows(rows, text);
    return FirstTexts(rows);
}
