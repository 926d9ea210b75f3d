#include "db/DbfFile.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>

#include "db/DelimitedText.h"
#include "db/TextFile.h"
#include "util/Files.h"
#include "util/HostUi.h"
#include "util/NumberText.h"
#include "util/Time.h"

namespace {

constexpr int kMaxFields = 255;

void PutLe16(unsigned char* at, unsigned value) {
    at[0] = value & 0xFF;
    at[1] = (value >> 8) & 0xFF;
}
void PutLe32(unsigned char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = (value >> (8 * i)) & 0xFF;
}
uint32_t GetLe(const unsigned char* at, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | at[i];
    return value;
}

// The first bytes of a narrow text up to `limit`, never splitting a double-byte character.
std::string CutNarrow(const std::string& text, size_t limit) {
    size_t end = 0;
    while (end < text.size()) {
        auto lead = static_cast<unsigned char>(text[end]);
        size_t step = (lead >= 0x81 && lead <= 0xFE && end + 1 < text.size()) ? 2 : 1;
        if (end + step > limit)
            break;
        end += step;
    }
    return text.substr(0, end);
}

int AddField(CDbfFile& file, const std::string& name, const std::string& typeCodes,
             const std::vector<int>& decimals, const std::string& width) {
    size_t index = file.fields.size();
    if (index >= kMaxFields || index >= typeCodes.size() || index >= decimals.size())
        return -1;
    char code = typeCodes[index];
    if (code != '1' && code != '2' && code != '3')
        return -1;
    int cap = code == '3' ? 254 : 20;
    int number = std::atoi(width.c_str());
    number = number < 0 ? 0 : (number > cap ? cap : number);
    int decimalCount = decimals[index];

    DbfField field;
    std::string cut = CutNarrow(name, 10);
    std::memcpy(field.name, cut.data(), cut.size());
    field.type = code;
    field.width = static_cast<unsigned char>(number);
    field.decimals =
        static_cast<unsigned char>(decimalCount < 0 ? 0 : (decimalCount > 255 ? 255 : decimalCount));
    file.fields.push_back(field);
    file.headerLength += 32;
    file.recordLength = static_cast<uint16_t>(file.recordLength + number);
    return 0;
}

uint64_t GetLe64(const unsigned char* at) {
    return static_cast<uint64_t>(GetLe(at + 4, 4)) << 32 | GetLe(at, 4);
}

// A value ends at its first zero byte, as a C text does.
std::string UpToZero(const unsigned char* bytes, int size) {
    const auto* text = reinterpret_cast<const char*>(bytes);
    return std::string(text, std::find(text, text + size, '\0'));
}

// A date and time field (a Julian day number and the milliseconds since midnight) as
// "YYYY-MM-DD HH:MM:SS"; the empty text for an empty one (no day).
std::string ReadDateTimeText(const unsigned char* bytes) {
    long long day = static_cast<int32_t>(GetLe(bytes, 4));
    const uint32_t milliseconds = GetLe(bytes + 4, 4);
    if (day <= 0)
        return std::string();
    day += milliseconds / 86400000;
    const uint32_t seconds = milliseconds % 86400000 / 1000;
    // The Julian day number to the Gregorian calendar.
    const long long a = day + 32044;
    const long long b = (4 * a + 3) / 146097;
    const long long c = a - 146097 * b / 4;
    const long long d = (4 * c + 3) / 1461;
    const long long e = c - 1461 * d / 4;
    const long long m = (5 * e + 2) / 153;
    char text[64];
    std::snprintf(text, sizeof(text), "%04lld-%02lld-%02lld %02u:%02u:%02u", 100 * b + d - 4800 + m / 10,
                  m + 3 - 12 * (m / 10), e - (153 * m + 2) / 5 + 1, seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return text;
}

// A currency field: a signed count of ten-thousandths, written with its four decimals.
std::string ReadCurrencyText(const unsigned char* bytes) {
    const auto value = static_cast<int64_t>(GetLe64(bytes));
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char text[32];
    std::snprintf(text, sizeof(text), "%s%llu.%04llu", value < 0 ? "-" : "",
                  static_cast<unsigned long long>(magnitude / 10000),
                  static_cast<unsigned long long>(magnitude % 10000));
    return text;
}

// A binary floating-point field, written as the shortest text that reads back as the same number.
std::string ReadDoubleText(const unsigned char* bytes) {
    const uint64_t bits = GetLe64(bytes);
    double value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    char text[64];
    const auto written = std::to_chars(text, text + sizeof(text), value);
    return std::string(text, written.ptr);
}

// The value text of one field's bytes, as the field's type reads. Values of the binary types (integer,
// date and time, currency, double) are decoded; a memo kept in a memo file (its block number, 4 bytes
// or, in dBase tables, 10 digits: no value of the table's) reads as empty; every other value ends at its
// first zero byte, so that no binary byte refuses the table or breaks its line of text.
std::string ReadFieldText(char type, const unsigned char* bytes, int width) {
    if (type == 'C') {
        int end = width;
        while (end > 0 && bytes[end - 1] < 0x21)
            --end;
        return UpToZero(bytes, end);
    }
    if (type == 'I' && width >= 4)
        return std::to_string(static_cast<int32_t>(GetLe(bytes, 4)));
    if ((width == 4 || width == 10) && (type == 'M' || type == 'G' || type == 'P' || type == 'W'))
        return std::string();
    if (width == 10 && type == 'B')
        return std::string();
    if (width == 8 && (type == 'T' || type == 'Y' || type == 'B')) {
        // A field of blanks holds no value (nor does a date and time without a day).
        if (std::all_of(bytes, bytes + width, [](unsigned char c) { return c == ' '; }))
            return std::string();
        if (type == 'T')
            return ReadDateTimeText(bytes);
        if (type == 'Y')
            return ReadCurrencyText(bytes);
        return ReadDoubleText(bytes);
    }
    int start = 0;
    while (start < width && (bytes[start] < 0x21 || bytes[start] > 0x7E))
        ++start;
    return UpToZero(bytes + start, width - start);
}

// Takes the next line of a text read whole, as text mode would give it; false at the end, and for a
// last line that no line feed ends.
bool TakeTerminatedLine(std::string_view& text, std::string_view& line) {
    if (text.find('\n') == std::string_view::npos)
        return false;
    TakeLine(text, line);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return true;
}

void FitFields(StringList& fields, int count) {
    fields.resize(count < 0 ? 0 : count);
}

// The most decimals a number field is given: a real keeps about 15 significant digits.
constexpr int kMostDecimals = 15;

// Checks the arguments that give each of `count` fields its type, width and decimal count, so that a
// table is only created when every field can be described.
bool CoversFields(const std::string& typeCodes, const StringList& widths, const std::vector<int>& decimals,
                  int count) {
    if (count > kMaxFields || typeCodes.size() < static_cast<size_t>(count) ||
        widths.size() < static_cast<size_t>(count) || decimals.size() < static_cast<size_t>(count))
        return false;
    for (int i = 0; i < count; ++i) {
        if (typeCodes[i] < '1' || typeCodes[i] > '3' || decimals[i] < 0 || decimals[i] > kMostDecimals)
            return false;
    }
    return true;
}

// The decimal counts of a string of one digit a field ("002"); false for any other character.
bool ReadDecimalDigits(const std::string& digits, std::vector<int>& decimals) {
    decimals.clear();
    for (char digit : digits) {
        if (digit < '0' || digit > '9')
            return false;
        decimals.push_back(digit - '0');
    }
    return true;
}

bool ConversionArgumentsGiven(const std::string& typeCodes, const StringList& widths,
                              const std::vector<int>& decimals) {
    return !typeCodes.empty() && !widths.empty() && !widths[0].empty() && !decimals.empty();
}

// A text file read whole; false after the message box when it cannot be, or when it holds a zero byte:
// no text does, and none is read up to one.
bool ReadTextForTable(const std::string& path, std::string& text) {
    if (ReadWholeFile(path, text) == FileReadFailure::kNone && !HoldsZeroByte(text))
        return true;
    ShowMessage("打开TXT文件失败!");
    return false;
}

using LineReader = std::function<int(std::string_view&, StringList&, int)>;

// Describes the fields (numbered fields when `names` is empty), writes the header announcing one record
// per line left in the text and appends them. 1 or 0.
int FillTable(CDbfFile& dbf, const StringList& names, int count, const std::string& typeCodes,
              const StringList& widths, const std::vector<int>& decimals, std::string_view text,
              const LineReader& readLine) {
    for (int i = 0; i < count; ++i) {
        int added = names.empty() ? AddDbfFieldNumbered(dbf, typeCodes, decimals, widths[i])
                                  : AddDbfField(dbf, names[i], typeCodes, decimals, widths[i]);
        if (added != 0)
            return 0;
    }
    // Every line a line feed ends is one record.
    const auto lines = std::count(text.begin(), text.end(), '\n');
    if (lines > INT32_MAX)
        return 0;
    dbf.recordCount = static_cast<int>(lines);
    if (WriteDbfHeader(dbf) != 0 || WriteDbfFieldDescriptors(dbf) != 0)
        return 0;
    DbfValues values = AllocDbfValues(dbf);
    StringList fields;
    while (readLine(text, fields, count) == 10) {
        for (int i = 0; i < count; ++i)
            values[i].value = fields[i];
        if (AppendDbfRecord(values, dbf) != 0)
            return 0;
    }
    return CloseDbfFile(dbf) == 0 ? 1 : 0;
}

// Creates the table and fills it: whole under its name (or beside it, named in `writingPath`), or not
// there at all.
int WriteTable(const std::string& dbfPath, const StringList& names, int count, const std::string& typeCodes,
               const StringList& widths, const std::vector<int>& decimals, std::string_view text,
               const LineReader& readLine, std::string* writingPath) {
    std::unique_ptr<CDbfFile> dbf =
        CreateDbfFile(dbfPath, writingPath ? FileWriteMode::kBeside : FileWriteMode::kReplace);
    if (!dbf || !FillTable(*dbf, names, count, typeCodes, widths, decimals, text, readLine))
        return 0;
    if (writingPath)
        *writingPath = dbf->writer.WritingPath();
    return 1;
}

bool IsNameLead(unsigned char c) {
    return std::isalpha(c) || (c >= 0x80 && c <= 0xFE);
}

// Checks the name line; shows the message and answers false when a name is not acceptable.
bool CheckFieldNames(const std::string& line, char separator) {
    size_t i = !line.empty() && line[0] == '#' ? 1 : 0;
    bool atStart = true;
    while (true) {
        unsigned char c = i < line.size() ? static_cast<unsigned char>(line[i]) : 0;
        if (atStart) {
            if (!IsNameLead(c)) {
                ShowMessage("字段名的首字符不能为数字和控制字符，请检查字段名！");
                return false;
            }
            atStart = false;
        } else if (i >= line.size()) {
            return true;
        } else if (c == static_cast<unsigned char>(separator)) {
            atStart = true;
            ++i;
            continue;
        } else if (!(std::isalnum(c) || c == '_' || (c >= 0x80 && c <= 0xFE))) {
            ShowMessage("字段名不支持除字母和汉字数字以外的其他字符，请检查字段名！");
            return false;
        }
        // A double-byte character is one character: its second byte may be any byte.
        i += (c >= 0x81 && c <= 0xFE && i + 1 < line.size()) ? 2 : 1;
    }
}

}  // namespace

std::unique_ptr<CDbfFile> OpenDbfFile(const std::string& path) {
    auto file = std::make_unique<CDbfFile>();
    // Only a regular file within the format's 4 GB: a pipe or device would hang the reads below.
    if (!file->reader.Open(path, 4LL << 30)) {
        ShowMessage("打开DBF文件失败,请关闭已打开的DBF文件");
        return nullptr;
    }
    unsigned char header[32];
    if (file->reader.ReadExactly(reinterpret_cast<char*>(header), sizeof(header)) != FileRead::kOk) {
        ShowMessage("读取DBF文件头失败!");
        return nullptr;
    }
    file->memo = (header[0] & 0x83) ? 1 : 0;
    file->year = header[1];
    file->month = header[2];
    file->day = header[3];
    file->recordCount = static_cast<int>(GetLe(header + 4, 4));
    file->headerLength = static_cast<int>(GetLe(header + 8, 2));
    file->recordLength = static_cast<uint16_t>(GetLe(header + 10, 2));
    file->currentRecord = 0;
    file->position = sizeof(header);

    // Files without the memo bits carry a 263-byte block behind the terminator.
    int count = (file->headerLength - 32) / 32 - (file->memo ? 0 : 8);
    count = count < 0 ? 0 : (count > kMaxFields ? kMaxFields : count);
    int used = 1;
    for (int i = 0; i < count; ++i) {
        unsigned char descriptor[32];
        // The terminator may stand where a descriptor would.
        if (file->reader.ReadExactly(reinterpret_cast<char*>(descriptor), 1) != FileRead::kOk) {
            ShowMessage("读取DBF文件头中的字段说明信息失败!");
            return nullptr;
        }
        file->position += 1;
        if (descriptor[0] == 0x0D)
            break;
        if (file->reader.ReadExactly(reinterpret_cast<char*>(descriptor) + 1, 31) != FileRead::kOk) {
            ShowMessage("读取DBF文件头中的字段说明信息失败!");
            return nullptr;
        }
        file->position += 31;
        DbfField field;
        std::memcpy(field.name, descriptor, 11);
        field.name[10] = 0;
        field.type = static_cast<char>(descriptor[11]);
        field.width = descriptor[16];
        field.decimals = descriptor[17];
        used += field.width;
        file->fields.push_back(field);
    }
    // Fields that do not fit the record would be read from beyond it.
    if (used > file->recordLength) {
        ShowMessage("读取DBF文件头中的字段说明信息失败!");
        return nullptr;
    }
    return file;
}

std::unique_ptr<CDbfFile> CreateDbfFile(const std::string& path, FileWriteMode mode) {
    auto file = std::make_unique<CDbfFile>();
    if (mode == FileWriteMode::kAppend || !file->writer.Open(path, mode)) {
        ShowMessage("创建打开DBF文件失败!");
        return nullptr;
    }
    file->writeMode = mode;
    return file;
}

int AddDbfField(CDbfFile& file, const std::string& name, const std::string& typeCodes,
                const std::vector<int>& decimals, const std::string& width) {
    return AddField(file, name, typeCodes, decimals, width);
}

int AddDbfFieldNumbered(CDbfFile& file, const std::string& typeCodes, const std::vector<int>& decimals,
                        const std::string& width) {
    return AddField(file, "B" + std::to_string(file.fields.size()), typeCodes, decimals, width);
}

namespace {

// Writes the bytes where the table being written stands; false (the table dropped) when it fails.
bool WriteTableBytes(CDbfFile& file, std::string_view bytes) {
    if (!file.writer.Write(bytes)) {
        file.writer.Discard();
        return false;
    }
    file.position += static_cast<long long>(bytes.size());
    return true;
}

}  // namespace

int WriteDbfHeader(CDbfFile& file) {
    if (!file.writer.IsOpen() || file.position != 0 || file.recordCount < 0)
        return -1;
    const std::time_t now = static_cast<std::time_t>(GetCurrentTimeMs() / 1000);
    std::tm local{};
    localtime_r(&now, &local);
    file.year = static_cast<unsigned char>(local.tm_year);
    file.month = static_cast<unsigned char>(local.tm_mon + 1);
    file.day = static_cast<unsigned char>(local.tm_mday);

    unsigned char header[32] = {};
    header[0] = file.memo ? 0x83 : 0x03;
    header[1] = file.year;
    header[2] = file.month;
    header[3] = file.day;
    PutLe32(header + 4, static_cast<uint32_t>(file.recordCount));
    PutLe16(header + 8, static_cast<unsigned>(file.headerLength));
    PutLe16(header + 10, file.recordLength);
    return WriteTableBytes(file, std::string_view(reinterpret_cast<const char*>(header), sizeof(header)))
               ? 0
               : -1;
}

int WriteDbfFieldDescriptors(CDbfFile& file) {
    if (!file.writer.IsOpen() || file.position != 32)
        return -1;
    std::string bytes;
    for (const DbfField& field : file.fields) {
        unsigned char descriptor[32] = {};
        std::memcpy(descriptor, field.name, std::strlen(field.name));
        descriptor[11] = field.type == '3' ? 'C' : 'N';
        descriptor[16] = field.width;
        descriptor[17] = field.decimals;
        bytes.append(reinterpret_cast<const char*>(descriptor), sizeof(descriptor));
    }
    bytes.push_back(0x0D);
    return WriteTableBytes(file, bytes) ? 0 : -1;
}

int CloseDbfFile(CDbfFile& file) {
    const long long end = static_cast<long long>(file.headerLength) +
                          static_cast<long long>(file.recordsWritten) * file.recordLength;
    // A table short of the records its header announces would read as another table.
    if (!file.writer.IsOpen() || file.position != end || file.recordsWritten != file.recordCount) {
        file.writer.Discard();
        return -1;
    }
    return (file.writeMode == FileWriteMode::kBeside ? file.writer.Finish() : file.writer.Close()) ? 0 : -1;
}

DbfValues AllocDbfValues(const CDbfFile& file) {
    DbfValues values(file.fields.size());
    for (size_t i = 0; i < file.fields.size(); ++i) {
        std::memcpy(values[i].name, file.fields[i].name, sizeof(values[i].name));
        values[i].type = file.fields[i].type;
        values[i].width = file.fields[i].width;
        values[i].decimals = file.fields[i].decimals;
    }
    return values;
}

int ReadDbfRecord(int number, CDbfFile& file, DbfValues& values) {
    const long long offset =
        static_cast<long long>(file.headerLength) + static_cast<long long>(number) * file.recordLength;
    std::string record(file.recordLength, '\0');
    // Records read in order go on from the reader's place, through its buffer.
    if (number < 0 || record.empty() || (offset != file.position && !file.reader.Seek(offset)) ||
        file.reader.ReadExactly(record.data(), record.size()) != FileRead::kOk) {
        (void)file.reader.Seek(0);
        file.position = 0;
        return -1;
    }
    file.currentRecord = number;
    file.position = offset + file.recordLength;
    if (record[0] == '*')
        return 42;
    values = AllocDbfValues(file);
    size_t at = 1;
    for (DbfValue& value : values) {
        value.value = ReadFieldText(value.type, reinterpret_cast<const unsigned char*>(record.data()) + at,
                                    value.width);
        at += value.width;
    }
    return 32;
}

std::string FormatDbfNumber(char typeCode, int decimals, const std::string& value) {
    if (typeCode != '2' || decimals <= 0 || value.empty())
        return value;
    // Through its decimal text, so that its digits are written as they stand, with no binary drift.
    std::string rounded, padded;
    if (RoundNumberTextToPlaces(value, decimals, rounded) && PadNumberTextToPlaces(rounded, decimals, padded))
        return padded.front() == '+' ? padded.substr(1) : padded;
    char formatted[512];
    std::snprintf(formatted, sizeof(formatted), "%.*f", decimals, std::strtod(value.c_str(), nullptr));
    return formatted;
}

int AppendDbfRecord(const DbfValues& values, CDbfFile& file) {
    std::string record(file.recordLength, ' ');
    size_t at = 1;
    for (const DbfValue& value : values) {
        if (at + value.width > record.size())
            return -1;
        if (value.type == '3') {
            std::string text = CutNarrow(value.value, value.width);
            record.replace(at, text.size(), text);
        } else {
            const std::string text = FormatDbfNumber(value.type, value.decimals, value.value);
            // A number cut to its width would be another number.
            if (text.size() > value.width)
                return -1;
            record.replace(at + value.width - text.size(), text.size(), text);
        }
        at += value.width;
    }
    if (file.recordsWritten >= file.recordCount ||
        file.position !=
            file.headerLength + static_cast<long long>(file.recordsWritten) * file.recordLength ||
        !WriteTableBytes(file, record))
        return -1;
    ++file.recordsWritten;
    return 0;
}

namespace {

// The fields of one comma-separated line, each without its double quotes, exactly `count` of them.
void CsvFieldsOfLine(const std::string& line, StringList& fields, int count) {
    StringList wide;
    SplitCsvFields(ConvertNarrowToWide(line), wide);
    fields.clear();
    for (std::string& field : wide) {
        std::erase(field, '"');
        fields.push_back(ConvertWideToNarrow(field));
    }
    FitFields(fields, count);
}

}  // namespace

int ReadSeparatedLine(std::string_view& text, StringList& fields, int count, const std::string& separator) {
    std::string_view line;
    if (!TakeTerminatedLine(text, line))
        return -1;
    fields = separator.empty() ? StringList{std::string(line)}
                               : SplitDelimitedLine(std::string(line), separator.substr(0, 1));
    FitFields(fields, count);
    return 10;
}

int ReadCsvLineNarrow(std::string_view& text, StringList& fields, int count) {
    std::string_view line;
    if (!TakeTerminatedLine(text, line))
        return -1;
    CsvFieldsOfLine(std::string(line), fields, count);
    return 10;
}

void SplitCsvFields(const std::string& line, StringList& list) {
    if (line.empty())
        return;
    std::string field;
    bool quoted = false;
    for (char c : line) {
        if (c == '"')
            quoted = !quoted;
        if (c == ',' && !quoted) {
            list.push_back(field);
            field.clear();
        } else {
            field.push_back(c);
        }
    }
    list.push_back(field);
}

bool ReadDbfAsText(const std::string& dbfPath, const std::string& separator, bool header, std::string& text) {
    text.clear();
    if (dbfPath.empty()) {
        ShowMessage("DBF文件不存在!");
        return false;
    }
    std::unique_ptr<CDbfFile> dbf = OpenDbfFile(dbfPath);
    if (!dbf)
        return false;
    auto addLine = [&](const StringList& items) {
        for (size_t i = 0; i < items.size(); ++i)
            text += items[i] + (i + 1 < items.size() ? separator : "\n");
    };
    if (header) {
        StringList names;
        for (const DbfField& field : dbf->fields)
            names.push_back(field.name);
        addLine(names);
    }
    DbfValues values;
    StringList items;
    for (int number = 0; number < dbf->recordCount; ++number) {
        const int flag = ReadDbfRecord(number, *dbf, values);
        if (flag == -1) {
            text.clear();
            return false;
        }
        if (flag == 42)
            continue;
        items.clear();
        for (const DbfValue& value : values)
            items.push_back(value.value);
        addLine(items);
    }
    return true;
}

int ConvertDbfToText(const std::string& dbfPath, const std::string& textPath, const std::string& separator,
                     bool header, bool overwrite) {
    std::string text;
    if (!ReadDbfAsText(dbfPath, separator, header, text))
        return 0;
    CFileWriter file;
    if (!file.Open(textPath, overwrite ? FileWriteMode::kReplace : FileWriteMode::kAppend)) {
        ShowMessage("创建或打开TXT文件失败!");
        return 0;
    }
    return file.Write(ToTextMode(text)) && file.Close() ? 1 : 0;
}

int ConvertCsvToDbf(const std::string& textPath, const std::string& dbfPath, const std::string& typeCodes,
                    const StringList& widths, const std::string& decimals) {
    std::vector<int> counts;
    return ReadDecimalDigits(decimals, counts) ? ConvertCsvToDbf(textPath, dbfPath, typeCodes, widths, counts)
                                               : 0;
}

int ConvertCsvToDbf(const std::string& textPath, const std::string& dbfPath, const std::string& typeCodes,
                    const StringList& widths, const std::vector<int>& decimals) {
    std::string bytes;
    if (!ConversionArgumentsGiven(typeCodes, widths, decimals) || !ReadTextForTable(textPath, bytes))
        return 0;
    // The first line only tells how many fields there are; it is data as well.
    StringList first;
    std::string_view rest = bytes, line;
    if (TakeLine(rest, line)) {
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        SplitCsvFields(ConvertNarrowToWide(std::string(line)), first);
    }
    int count = first.empty() ? 1 : static_cast<int>(first.size());
    if (!CoversFields(typeCodes, widths, decimals, count))
        return 0;
    return WriteTable(
        dbfPath, StringList(), count, typeCodes, widths, decimals, bytes,
        [](std::string_view& text, StringList& fields, int fieldCount) {
            return ReadCsvLineNarrow(text, fields, fieldCount);
        },
        nullptr);
}

int ConvertTextToDbf(const std::string& textPath, const std::string& dbfPath, const std::string& typeCodes,
                     const std::string& separator, const StringList& widths, const std::string& decimals) {
    std::string bytes;
    std::vector<int> counts;
    if (!ReadDecimalDigits(decimals, counts) || !ConversionArgumentsGiven(typeCodes, widths, counts) ||
        separator.empty() || !ReadTextForTable(textPath, bytes))
        return 0;
    return ConvertTextBytesToDbf(bytes, dbfPath, typeCodes, separator, widths, counts);
}

int ConvertTextBytesToDbf(std::string_view text, const std::string& dbfPath, const std::string& typeCodes,
                          const std::string& separator, const StringList& widths, const std::string& decimals,
                          std::string* writingPath) {
    std::vector<int> counts;
    return ReadDecimalDigits(decimals, counts)
               ? ConvertTextBytesToDbf(text, dbfPath, typeCodes, separator, widths, counts, writingPath)
               : 0;
}

int ConvertTextBytesToDbf(std::string_view text, const std::string& dbfPath, const std::string& typeCodes,
                          const std::string& separator, const StringList& widths,
                          const std::vector<int>& decimals, std::string* writingPath) {
    if (!ConversionArgumentsGiven(typeCodes, widths, decimals) || separator.empty())
        return 0;
    if (HoldsZeroByte(text)) {
        ShowMessage("打开TXT文件失败!");
        return 0;
    }
    std::string_view taken;
    // A name line that no line feed ends leaves nothing to convert.
    if (!TakeTerminatedLine(text, taken))
        return 0;
    const std::string line(taken);
    if (!CheckFieldNames(line, separator[0]))
        return 0;
    StringList names = SplitDelimitedLine(line, separator.substr(0, 1));
    if (!names.empty() && !names[0].empty() && names[0][0] == '#')
        names[0].erase(0, 1);
    if (!CoversFields(typeCodes, widths, decimals, static_cast<int>(names.size())))
        return 0;
    auto readLine = [&separator](std::string_view& rest, StringList& fields, int count) {
        return ReadSeparatedLine(rest, fields, count, separator);
    };
    return WriteTable(dbfPath, names, static_cast<int>(names.size()), typeCodes, widths, decimals, text,
                      readLine, writingPath);
}

bool FindDbfNumberOverflow(const RowList& rows, const std::string& typeCodes, const std::vector<int>& decimals,
                           const StringList& widths, size_t& row, size_t& column) {
    const size_t count = std::min({typeCodes.size(), decimals.size(), widths.size()});
    for (row = 0; row < rows.size(); ++row)
        for (column = 0; column < count && column < rows[row].size(); ++column)
            if ((typeCodes[column] == '1' || typeCodes[column] == '2') &&
                FormatDbfNumber(typeCodes[column], decimals[column], rows[row][column]).size() >
                    static_cast<size_t>(std::max(0, std::atoi(widths[column].c_str()))))
                return true;
    return false;
}

void FitDbfNumberFields(const RowList& rows, const std::string& typeCodes, std::vector<int>& decimals,
                        StringList& widths) {
    const size_t count = std::min({typeCodes.size(), decimals.size(), widths.size()});
    for (const StringList& row : rows)
        for (size_t i = 0; i < count && i < row.size(); ++i)
            if (typeCodes[i] == '2')
                decimals[i] = std::min(kMostDecimals, std::max(decimals[i], CountDecimalPlaces(row[i])));
    for (size_t i = 0; i < count; ++i) {
        if (typeCodes[i] != '1' && typeCodes[i] != '2')
            continue;
        size_t width = static_cast<size_t>(std::max(0, std::atoi(widths[i].c_str())));
        for (const StringList& row : rows)
            if (i < row.size())
                width = std::max(width, FormatDbfNumber(typeCodes[i], decimals[i], row[i]).size());
        widths[i] = std::to_string(std::min<size_t>(width, 20));
    }
}
