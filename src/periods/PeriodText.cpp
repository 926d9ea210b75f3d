#include "periods/PeriodText.h"

#include "db/DatabaseHolder.h"
#include "json/JsonPath.h"
#include "util/Text.h"

StringList ReadJsonList(const std::string& text) {
    RowList rows;
    ParseJsonRows(rows, text);
    return FirstTexts(rows);
}
