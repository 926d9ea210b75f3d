#pragma once
// Reads for tests: a read that fails fails the test where it stands (it then reads as nothing), so that
// a test never takes a failed read for an empty table.

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <memory>
#include <string>

#include "db/DatabaseHolder.h"

inline RowList ReadRows(CDatabaseHolder& db, const std::string& sql) {
    RowList rows;
    if (!db.tryGetRows(sql, rows))
        ADD_FAILURE() << "the read failed: " << sql << ": " << db.lastError();
    return rows;
}

inline RowList ReadMainRows(const std::string& sql) {
    return ReadRows(GetMainDatabase(), sql);
}

inline CppSQLite3Table ReadTable(CDatabaseHolder& db, const std::string& sql) {
    CppSQLite3Table table;
    if (!db.tryGetTable(sql, table))
        ADD_FAILURE() << "the read failed: " << sql << ": " << db.lastError();
    return table;
}

// Whether the first cell of the first row is "0", or there is no row.
inline bool IsCountZero(CDatabaseHolder& db, const std::string& sql) {
    bool zero = false;
    if (!db.tryIsCountZero(sql, zero))
        ADD_FAILURE() << "the read failed: " << sql << ": " << db.lastError();
    return zero;
}

// Every row of every table of the database but the registered work files, table by table: a store
// to compare before and after a call that must change nothing.
inline std::string ReadWholeStore(CDatabaseHolder& db) {
    std::string text;
    for (const StringList& table :
         ReadRows(db, "select name from sqlite_master where type='table' and name not in ('DE_FILELIST') order by name")) {
        text += table[0] + ":";
        for (const StringList& row : ReadRows(db, "select * from \"" + table[0] + "\"")) {
            for (size_t i = 0; i < row.size(); ++i)
                text += (i ? "|" : "") + row[i];
            text += "\n";
        }
    }
    return text;
}

// A refusal in words: state "0" and a value holding more than ASCII.
inline bool IsRefusalInWords(const std::string& reply) {
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(reply.data(), reply.data() + reply.size(), &root, &errors) || !root.isObject() ||
        root["state"].asString() != "0" || !root["value"].isString())
        return false;
    const std::string value = root["value"].asString();
    return std::any_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}
