#include "periods/PeriodText.h"

#include "shell/JsonPath.h"
#include "users/UsersSql.h"

StringList ReadJsonList(const std::string& text) {
    RowList rows;
    ParseJsonRows(rows, text);
    return FirstTexts(rows);
}
