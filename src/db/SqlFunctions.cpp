/*
 * Implements scalar functions in C++ and puts them on a SQLite connection. RegisterSqlFunctions is
 * the way in: once it has run, the engine calls the file-local functions, each reading its
 * arguments from argv and setting one result or error on the context. Decode and RoundPlaces give
 * arguments back through ResultFromValue. ValueRecord writes the byte layout that
 * MeasureValueRecordElement reads, so those two must change together. Between calls nothing is
 * kept but ValueRecord's buffer, one per thread.
 */
#include "db/SqlFunctions.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/NumberText.h"

namespace {

// A byte that starts a UTF-8 character (anything but a continuation byte).
bool IsCharacterStart(unsigned char byte) {
    // Continuation bytes have the top bits 10. In C3 A9, one character, C3 passes and A9 masks to
    // 0x80 and fails, so the pair counts once.
    return (byte & 0xC0) != 0x80;
}

// Walks the text byte by byte while counting characters, and compares bytes only where a character
// starts. For 'b' in 'éb', offset 0 is position 0, offset 1 is passed over and offset 2 is
// position 1, so the answer is 2.
void CharIndex(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // The text is asked for before its byte count: the first call may convert the value (a number,
    // say) to UTF-8, and the count must be that of the converted text.
    const unsigned char* needle = sqlite3_value_text(argv[0]);
    int needleBytes = sqlite3_value_bytes(argv[0]);
    const unsigned char* text = sqlite3_value_text(argv[1]);
    int textBytes = sqlite3_value_bytes(argv[1]);
    // How many characters to pass over before a match may count: a start of 3 gives 2.
    int64_t skip = 0;
    if (argc == 3) {
        // 0, 1 and anything smaller all start at the first character.
        skip = sqlite3_value_int64(argv[2]) - 1;
        if (skip < 0)
            skip = 0;
    }
    // An empty needle has to leave here, since comparing zero bytes would match at the first
    // position tried.
    if (needle == nullptr || text == nullptr || needleBytes == 0) {
        sqlite3_result_int(context, 0);
        return;
    }

    // Positions count characters; a match can only begin where a character begins.
    int64_t position = 0;
    for (int offset = 0; offset < textBytes; ++offset) {
        if (!IsCharacterStart(text[offset]))
            continue;
        // The remaining length is tested before memcmp, which would otherwise read past the end of
        // the text.
        if (position >= skip && textBytes - offset >= needleBytes &&
            std::memcmp(text + offset, needle, static_cast<size_t>(needleBytes)) == 0) {
            sqlite3_result_int64(context, position + 1);
            return;
        }
        // Characters that were passed over are counted too, so the answer is relative to the whole
        // text: 'a' in 'aba' from 2 gives 3.
        ++position;
    }
    sqlite3_result_int(context, 0);
}

// Hands an argument back as the result, keeping its storage class. Integers keep all 64 bits.
void ResultFromValue(sqlite3_context* context, sqlite3_value* value) {
    switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER:
            sqlite3_result_int64(context, sqlite3_value_int64(value));
            break;
        case SQLITE_FLOAT:
            sqlite3_result_double(context, sqlite3_value_double(value));
            break;
        case SQLITE_TEXT:
            // SQLITE_TRANSIENT makes the engine copy the bytes at once; the argument's memory need
            // not outlast the call.
            sqlite3_result_text(context, reinterpret_cast<const char*>(sqlite3_value_text(value)),
                                sqlite3_value_bytes(value), SQLITE_TRANSIENT);
            break;
        default:  // NULL and blobs
            sqlite3_result_null(context);
    }
}

void Decode(sqlite3_context* context, int argc, sqlite3_value** argv) {
    sqlite3_value* value = argv[0];
    sqlite3_value* match = argv[1];
    int type = sqlite3_value_type(value);
    if (type == SQLITE_NULL || sqlite3_value_type(match) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // Classes are compared before contents, so the integer 1 and the real 1.0 do not match and the
    // else value is returned.
    if (type != sqlite3_value_type(match)) {
        ResultFromValue(context, argv[3]);
        return;
    }
    bool equal = false;
    switch (type) {
        case SQLITE_INTEGER:
            // All 64 bits: 2^32+1 is not 1.
            equal = sqlite3_value_int64(value) == sqlite3_value_int64(match);
            break;
        case SQLITE_FLOAT:
            equal = sqlite3_value_double(value) == sqlite3_value_double(match);
            break;
        case SQLITE_TEXT: {
            int bytes = sqlite3_value_bytes(value);
            // Equal lengths are required first, which bounds the memcmp. Bytes are compared, so
            // case counts and no collation applies.
            equal = bytes == sqlite3_value_bytes(match) &&
                    std::memcmp(sqlite3_value_text(value), sqlite3_value_text(match),
                                static_cast<size_t>(bytes)) == 0;
            break;
        }
        default:  // two blobs are never compared
            sqlite3_result_null(context);
            return;
    }
    ResultFromValue(context, equal ? argv[2] : argv[3]);
}

// round_places(value, places): a real through the decimal text the engine writes of it (15 significant
// digits), a text that is a number as written; any other value, or places that are no whole number from
// 0, unchanged.
void RoundPlaces(sqlite3_context* context, int, sqlite3_value** argv) {
    sqlite3_value* value = argv[0];
    const int type = sqlite3_value_type(value);
    // Places above 15 and integer values also go back unchanged. The range test comes before the
    // cast to int below, so the cast loses nothing.
    if (sqlite3_value_type(argv[1]) != SQLITE_INTEGER || sqlite3_value_int64(argv[1]) < 0 ||
        sqlite3_value_int64(argv[1]) > 15 || (type != SQLITE_FLOAT && type != SQLITE_TEXT)) {
        ResultFromValue(context, value);
        return;
    }
    const int places = static_cast<int>(sqlite3_value_int64(argv[1]));
    std::string text;
    if (type == SQLITE_FLOAT) {
        char buffer[64];
        // Rounding works on the decimal digits, not on the binary value: 2.675 is stored slightly
        // lower but is printed as 2.675. The output stays well under 64 characters, exponent
        // included.
        std::snprintf(buffer, sizeof buffer, "%.15g", sqlite3_value_double(value));
        text = buffer;
    } else {
        text.assign(reinterpret_cast<const char*>(sqlite3_value_text(value)),
                    static_cast<size_t>(sqlite3_value_bytes(value)));
    }
    std::string rounded;
    if (!RoundNumberTextToPlaces(text, places, rounded)) {
        ResultFromValue(context, value);
        return;
    }
    if (type == SQLITE_FLOAT)
        sqlite3_result_double(context, std::strtod(rounded.c_str(), nullptr));
    else
        sqlite3_result_text(context, rounded.c_str(), static_cast<int>(rounded.size()), SQLITE_TRANSIENT);
}

// fits_real_digits(value, places): 1 when a real cell's value keeps every significant digit at its
// places (FitsRealDigits; places below 0 for none), 0 when it needs more; any value that is no number 1.
void FitRealDigits(sqlite3_context* context, int, sqlite3_value** argv) {
    // Clamped before the narrowing cast: 2^32+2 becomes 100, where a bare cast could make it 2.
    const int places =
        sqlite3_value_type(argv[1]) == SQLITE_INTEGER
            ? static_cast<int>(std::clamp<sqlite3_int64>(sqlite3_value_int64(argv[1]), -1, 100))
            : -1;
    bool fits = true;
    switch (sqlite3_value_type(argv[0])) {
        case SQLITE_FLOAT:
            fits = FitsRealDigits(sqlite3_value_double(argv[0]), places);
            break;
        case SQLITE_INTEGER:
            // Passed as decimal text because a double cannot hold every 64-bit integer:
            // 9007199254740993 would turn into 9007199254740992.
            fits = FitsRealDigits(std::to_string(sqlite3_value_int64(argv[0])), places);
            break;
        case SQLITE_TEXT:
            fits = FitsRealDigits(std::string(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])),
                                              static_cast<size_t>(sqlite3_value_bytes(argv[0]))),
                                  places);
            break;
        default:
            break;
    }
    sqlite3_result_int(context, fits ? 1 : 0);
}

constexpr size_t kRecordNumberBytes = 8;
constexpr size_t kRecordLengthBytes = 4;

// The element of a value: its bytes (null for a number or NULL) and its size in the record.
struct CRecordElement {
    // Memory owned by the engine, borrowed only while the call runs.
    const void* bytes = nullptr;
    uint32_t length = 0;
    size_t size = 1;
};

// Sizes one element: an integer takes 1 + 8 = 9 bytes, the text 'abc' 1 + 4 + 3 = 8, and NULL just
// the class byte.
CRecordElement MeasureElement(sqlite3_value* value) {
    CRecordElement element;
    const int type = sqlite3_value_type(value);
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
        element.size += kRecordNumberBytes;
    } else if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
        element.bytes = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(value))
                                            : sqlite3_value_blob(value);
        element.length = static_cast<uint32_t>(sqlite3_value_bytes(value));
        element.size += kRecordLengthBytes + element.length;
    }
    return element;
}

// Made in one buffer of the thread's, sized first, which the engine copies into the result's own
// memory (kept from row to row): a record is made for every row a merge reads.
void ValueRecord(sqlite3_context* context, int argc, sqlite3_value** argv) {
    // Registration accepts any number of arguments, so the bound of the fixed array below is
    // enforced here.
    constexpr int kMostValues = 16;
    if (argc > kMostValues) {
        sqlite3_result_error(context, "value_record takes at most 16 values", -1);
        return;
    }
    CRecordElement elements[kMostValues];
    size_t size = 0;
    for (int i = 0; i < argc; ++i) {
        elements[i] = MeasureElement(argv[i]);
        // A length without a pointer means the engine could not supply the bytes. An empty blob
        // has a null pointer too, but its length is 0 and it passes.
        if (!elements[i].bytes && elements[i].length > 0) {
            sqlite3_result_error_nomem(context);
            return;
        }
        size += elements[i].size;
    }
    thread_local std::string buffer;
    buffer.resize(size);
    // Taken after the resize, which may move the buffer. The loop fills exactly the size summed
    // above.
    char* at = buffer.data();
    for (int i = 0; i < argc; ++i) {
        const int type = sqlite3_value_type(argv[i]);
        *at++ = static_cast<char>(type);
        if (type == SQLITE_INTEGER) {
            const sqlite3_int64 number = sqlite3_value_int64(argv[i]);
            // memcpy is used because the class byte before it leaves the number unaligned.
            std::memcpy(at, &number, kRecordNumberBytes);
            at += kRecordNumberBytes;
        } else if (type == SQLITE_FLOAT) {
            const double number = sqlite3_value_double(argv[i]);
            std::memcpy(at, &number, kRecordNumberBytes);
            at += kRecordNumberBytes;
        } else if (elements[i].size > 1) {
            // Only texts and blobs get here with more than a class byte. The length in front keeps
            // ('ab','c') and ('a','bc') different.
            std::memcpy(at, &elements[i].length, kRecordLengthBytes);
            at += kRecordLengthBytes;
            if (elements[i].length > 0)
                std::memcpy(at, elements[i].bytes, elements[i].length);
            at += elements[i].length;
        }
    }
    // The engine must copy the record, as the next call on this thread overwrites the buffer.
    sqlite3_result_blob64(context, buffer.data(), size, SQLITE_TRANSIENT);
}

}  // namespace

// A reader steps through a record by adding each answer to `at` until it gets 0. For (7,'ab') the
// sizes are 9 at offset 0 and 7 at offset 9; offset 16 is the end.
size_t MeasureValueRecordElement(std::string_view record, size_t at) {
    if (at >= record.size())
        return 0;
    const int type = static_cast<unsigned char>(record[at]);
    size_t size = 1;
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
        size += kRecordNumberBytes;
    } else if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
        // The length field must be wholly present before it is read. `at` is below the record's
        // size here, so the subtraction cannot wrap.
        if (record.size() - at < 1 + kRecordLengthBytes)
            return 0;
        uint32_t length = 0;
        std::memcpy(&length, record.data() + at + 1, kRecordLengthBytes);
        size += kRecordLengthBytes + length;
    }
    return record.size() - at < size ? 0 : size;
}

// Stops at the first failure and returns its code; functions registered before it stay in place.
int RegisterSqlFunctions(sqlite3* connection) {
    // SQLITE_DETERMINISTIC promises the same result for the same arguments, so a function that
    // came to depend on outside state could not keep this flag.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    int rc = sqlite3_create_function(connection, "charindex", 2, flags, nullptr, CharIndex, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(connection, "charindex", 3, flags, nullptr, CharIndex, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(connection, "decode", 4, flags, nullptr, Decode, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(connection, "round_places", 2, flags, nullptr, RoundPlaces, nullptr,
                                     nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(connection, "fits_real_digits", 2, flags, nullptr, FitRealDigits,
                                     nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(connection, "value_record", -1, flags, nullptr, ValueRecord, nullptr,
                                     nullptr);
    return rc;
}
