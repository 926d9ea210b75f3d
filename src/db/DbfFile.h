#pragma once
// dBase III table files (DBF) and their conversion to and from delimited text. All texts here are
// narrow: bytes in the system code page, as they stand in the files. Failures of files are shown in
// message boxes with fixed texts; the functions answer -1 or 0 to their callers.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/FileIo.h"
#include "util/Text.h"

// One field of a table. For an opened file the type is the file's letter ('C', 'N', 'I', ...); for a
// field being created it is the program's code: '1' integer, '2' decimal (both written 'N'), '3'
// character (written 'C').
struct DbfField {
    char name[11] = {};  // at most 10 bytes, zero-terminated
    char type = 0;
    unsigned char width = 0;
    unsigned char decimals = 0;
};

// One field's value of a record, with the field's description.
struct DbfValue {
    char name[11] = {};
    char type = 0;
    unsigned char width = 0;
    unsigned char decimals = 0;
    std::string value;
};
using DbfValues = std::vector<DbfValue>;

// An open table file: one read (OpenDbfFile) or one being written (CreateDbfFile). A table is written
// from its start to its end in one pass: the header announces the records that follow, and the file
// takes its name only once every announced record was written (CloseDbfFile).
class CDbfFile {
  public:
    CFileReader reader;  // an opened table
    CFileWriter writer;  // a table being written
    FileWriteMode writeMode = FileWriteMode::kReplace;
    long long position = 0;  // the offset behind what was last read or written
    unsigned char memo = 0;   // 1 when the version byte has any of the bits 0x83
    unsigned char year = 0;   // of the last update, minus 1900
    unsigned char month = 0;  // 1..12
    unsigned char day = 0;    // 1..31
    int headerLength = 33;    // 32 + 32 per field + the terminator
    int recordCount = 0;      // read: the header's; written: the records the header announces
    int recordsWritten = 0;
    int currentRecord = 0;         // the last record read
    uint16_t recordLength = 1;     // the flag byte + the field widths
    std::vector<DbfField> fields;  // at most 255
};

// Opens a table read-only and reads its field descriptions (up to the terminator byte); null, after a
// message box, when it cannot be opened or its header cannot be read or does not hold together.
std::unique_ptr<CDbfFile> OpenDbfFile(const std::string& path);
// Starts a table with no fields under `path`, written beside it: with kReplace it takes the name at
// CloseDbfFile, with kBeside CloseDbfFile leaves it under writer.WritingPath() for the caller to put in
// place. Null after a message box when it cannot be created.
std::unique_ptr<CDbfFile> CreateDbfFile(const std::string& path, FileWriteMode mode = FileWriteMode::kReplace);

// Adds the next field. Its type code is the character of `typeCodes` and its decimal count the entry of
// `decimals` at the field's position; the width is the number in `width`, capped at 254 for characters
// and 20 for numbers. The name is cut to 10 bytes (on a character boundary); the numbered form names
// the field "B" and its index. 0, or -1 (nothing added) when the position has no type code, no decimal
// count or an unknown code, or the table already has 255 fields.
int AddDbfField(CDbfFile& file, const std::string& name, const std::string& typeCodes,
                const std::vector<int>& decimals, const std::string& width);
int AddDbfFieldNumbered(CDbfFile& file, const std::string& typeCodes, const std::vector<int>& decimals,
                        const std::string& width);

// Write the 32-byte header (dated today, local time) announcing recordCount records, and then the
// field descriptors with the terminator; the records follow. 0, or -1 when written out of that order or
// a write fails.
int WriteDbfHeader(CDbfFile& file);
int WriteDbfFieldDescriptors(CDbfFile& file);
// Ends a table being written: 0 when every announced record was written and the file is whole under its
// name (or, kBeside, under writer.WritingPath()); -1, and nothing left, otherwise. A table dropped
// without it leaves nothing either.
int CloseDbfFile(CDbfFile& file);

// One empty value per field of the table, described as the field.
DbfValues AllocDbfValues(const CDbfFile& file);

// Reads record `number` (from 0) into the values: 32 (' ') for a valid record, 42 ('*') for a deleted
// one (values not filled), -1 when the record is not in the file or cannot be read. Records read in
// order are read on from where the last one ended. A character value loses its trailing blanks and
// control bytes; integers ('I'), dates and times ('T', as "YYYY-MM-DD HH:MM:SS"), currency ('Y', four
// decimals), doubles ('B' of 8 bytes) and the block numbers of 4-byte memo fields ('M', 'G', 'P', 'W')
// are decoded; any other value is taken from its first printable byte. Every value ends at its first
// zero byte.
int ReadDbfRecord(int number, CDbfFile& file, DbfValues& values);
// The text a number takes in its field: a value of a decimal field ('2') with decimals written with that
// many decimals (its decimal digits rounded half away from zero, or padded); any other value as it
// stands. A field sized for a number must be as wide as this text.
std::string FormatDbfNumber(char typeCode, int decimals, const std::string& value);
// Appends the values as the next record. Characters are cut to the width (on a character boundary)
// and left-aligned; numbers are right-aligned, decimals formatted with their decimal count. 0, or -1
// when a number does not fit its width, the header announced fewer records, or the write fails (the
// table is dropped then).
int AppendDbfRecord(const DbfValues& values, CDbfFile& file);

// Line readers over a text read whole, taking the next line from its front. A carriage return before
// the line feed is dropped. Each answers 10 with `fields` holding exactly `count` texts (missing ones
// empty), or -1 at the end of the text; a last line not ended by a line feed counts as the end and is
// not read. ReadSeparatedLine cuts at the first character of the separator text; ReadCsvLineNarrow
// reads the line as comma-separated values (see SplitCsvFields) and removes every double quote.
int ReadSeparatedLine(std::string_view& text, StringList& fields, int count, const std::string& separator);
int ReadCsvLineNarrow(std::string_view& text, StringList& fields, int count);

// Appends the fields of a wide line cut at commas outside double quotes; the quotes stay in the
// fields. A comma at the end adds a last empty field; an empty line gives no field.
void SplitCsvFields(const std::string& line, StringList& list);

// The valid records of a table as lines of values joined by the separator, each ended by a line feed,
// with a first line of field names when `header` is set. False, after a message box, when the table
// cannot be read whole.
bool ReadDbfAsText(const std::string& dbfPath, const std::string& separator, bool header, std::string& text);
// Writes ReadDbfAsText's lines (each line feed as CR LF) as the text file, replacing it or appended to
// it. 1, or 0 (after a message box where a file cannot be opened); a failed write leaves the text file
// as it was.
int ConvertDbfToText(const std::string& dbfPath, const std::string& textPath, const std::string& separator,
                     bool header, bool overwrite);
// Makes a table of a comma-separated file, every line data, fields named B0, B1, ... One type code,
// width text and decimal digit per field (or decimal count, 0 to 15, in the second form). 1, or 0 (no
// table written when the arguments do not cover the fields, the file cannot be read whole or holds a
// zero byte, or a value does not fit).
int ConvertCsvToDbf(const std::string& textPath, const std::string& dbfPath, const std::string& typeCodes,
                    const StringList& widths, const std::string& decimals);
int ConvertCsvToDbf(const std::string& textPath, const std::string& dbfPath, const std::string& typeCodes,
                    const StringList& widths, const std::vector<int>& decimals);
// Makes a table of a separated file whose first line names the fields (a leading '#' is dropped).
// Names begin with a letter or a Chinese character and hold only those, digits and '_'. 1, or 0.
int ConvertTextToDbf(const std::string& textPath, const std::string& dbfPath, const std::string& typeCodes,
                     const std::string& separator, const StringList& widths, const std::string& decimals);
// ConvertTextToDbf over the text itself (the bytes of such a file; a zero byte among them refuses it as
// a file that cannot be read). With `writingPath` the table is written beside `dbfPath` and
// left under the name it receives, synced, for the caller to put in place.
int ConvertTextBytesToDbf(std::string_view text, const std::string& dbfPath, const std::string& typeCodes,
                     const std::string& separator, const StringList& widths, const std::string& decimals,
                     std::string* writingPath = nullptr);
int ConvertTextBytesToDbf(std::string_view text, const std::string& dbfPath, const std::string& typeCodes,
                          const std::string& separator, const StringList& widths,
                          const std::vector<int>& decimals, std::string* writingPath = nullptr);

// Number fields ('1', '2') fitted to the values of `rows` (one field a column): a decimal field takes
// as many decimals as its values show, never fewer than given (at most 15), so that no digit of a value
// is cut; each number field is as wide as its longest value written (FormatDbfNumber), never narrower
// than given (at most 20). Other fields are left as they are.
// The first value of `rows` (one field a column) that its number field ('1', '2') cannot hold as the
// field is declared, rounded to its decimals (FormatDbfNumber) and wider than the field: `row` and
// `column` (0-based) receive where. False when every value fits.
bool FindDbfNumberOverflow(const RowList& rows, const std::string& typeCodes, const std::vector<int>& decimals,
                           const StringList& widths, size_t& row, size_t& column);
void FitDbfNumberFields(const RowList& rows, const std::string& typeCodes, std::vector<int>& decimals,
                        StringList& widths);
