#include "indicators/IndicatorDictionary.h"

#include <cstdlib>
#include <filesystem>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "indicators/IndicatorStructure.h"
#include "indicators/LuaRun.h"
#include "util/AsciiText.h"
#include "util/FileIo.h"
#include "util/Files.h"

namespace {

constexpr const char* kDicFields =
    "fields={\"code\",\"seq_num\",\"indicator_id\",\"layer\",\"indicator_name\",\"measure\",\"indicator_"
    "guid\","
    "\"logic_type\"},";

// The eight values of a row, the measure already in place, as the inside of a Lua row.
std::string BuildLuaRowInner(const StringList& values) {
    std::string inner;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            inner += ",";
        const bool number = (i == 1 || i == 2 || i == 3) && IsIntegerText(values[i]);
        inner += number ? values[i] : QuoteLuaString(values[i]);
    }
    return inner;
}

std::string BuildSideFileRow(const StringList& values) {
    std::string row;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            row += "\t";
        row += EscapeSideFileValue(values[i]);
    }
    return row + "\n";
}

// The SQL that escapes a column as EscapeSideFileValue does.
std::string EscapedColumn(const std::string& column) {
    return "replace(replace(replace(replace(ifnull(" + column +
           ",''),'\\','\\\\'),char(9),'\\t'),char(10),'\\n'),char(13),'\\r')";
}

// The measure of an OTHERS text at a position; empty when it has fewer values.
std::string MeasureAt(const std::string& others, int position, bool& readable) {
    StringList texts;
    readable = ReadOthersTexts(others, texts);
    return position >= 0 && position < static_cast<int>(texts.size()) ? texts[position] : std::string();
}

bool ReadCount(const std::string& sql, long long& count) {
    return GetSysEnv().tryGetCount(sql, count);
}

std::string LoaderLine(const std::string& setCode, const std::string& sideName) {
    return "DIC[" + QuoteLuaString(setCode) + "].norm=LoadBigDic(path.." + QuoteLuaString(sideName) + "," +
           QuoteLuaString(setCode) + ")";
}

}  // namespace

std::string EscapeSideFileValue(const std::string& value) {
    std::string escaped;
    for (char c : value) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\r':
                escaped += "\\r";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

bool IsFileMissing(const std::string& folder, const std::string& name) {
    std::error_code error;
    return !std::filesystem::exists(folder + name, error);
}

int WriteIndicatorSetDic(const std::string& setCode, const std::string& baseName, const std::string& folder) {
    StringList names;
    if (GetIndicatorSetOtherFields(setCode, names, 0) != 1)
        return 0;
    int measurePosition = -1;
    for (size_t i = 0; i < names.size(); ++i)
        if (EqualsNoCaseAscii(names[i], "MEASURE"))
            measurePosition = static_cast<int>(i);
    const std::string code = QuoteSqlText(setCode);
    long long count = 0;
    if (!ReadCount("select count(*) from in_indicator where ISET_CODE=" + code, count))
        return 0;
    const bool large = count > 5000;
    CGSysEnv& env = GetSysEnv();

    StringList measures;
    if (measurePosition >= 0) {
        RowList rows;
        if (!env.tryGetRows("select OTHERS from in_indicator where ISET_CODE=" + code + " ORDER BY SEQ_NUM ",
                            rows) ||
            static_cast<long long>(rows.size()) != count)
            return 0;
        for (const StringList& row : rows) {
            bool readable = false;
            measures.push_back(MeasureAt(row.at(0), measurePosition, readable));
            if (!readable)
                return 0;
        }
    }

    const std::string head = " DIC[" + QuoteLuaString(setCode) + "]={\n" + kDicFields +
                             "\nname=" + QuoteLuaString(setCode) + ",\nnorm={\n";
    std::string source;
    if (!large) {
        RowList rows;
        if (!env.tryGetRows(
                "select CODE, SEQ_NUM, INDICATOR_ID, LAYER, INDICATOR_NAME, INDICATOR_GUID, LOGIC_TYPE from "
                "in_indicator "
                "where ISET_CODE=" +
                    code + " ORDER BY SEQ_NUM ",
                rows) ||
            static_cast<long long>(rows.size()) != count)
            return 0;
        std::string body;
        for (size_t i = 0; i < rows.size(); ++i) {
            StringList values = rows[i];
            values.insert(values.begin() + 5, measures.empty() ? std::string() : measures[i]);
            body += "{" + BuildLuaRowInner(values) + "},\n";
        }
        source = head + body + "}\n}";
    } else {
        const std::string sidePath = folder + baseName + ".luatxt";
        const std::string columns = EscapedColumn("CODE") + ", SEQ_NUM, A.INDICATOR_ID" + ", LAYER, " +
                                    EscapedColumn("INDICATOR_NAME") + ", ";
        const std::string tail = ", " + EscapedColumn("INDICATOR_GUID") + ", " + EscapedColumn("LOGIC_TYPE");
        std::string sql;
        if (measurePosition >= 0) {
            RowList ids;
            if (!env.tryGetRows(
                    "select INDICATOR_ID from in_indicator where ISET_CODE=" + code + " ORDER BY SEQ_NUM ",
                    ids) ||
                ids.size() != measures.size())
                return 0;
            RowList pairs;
            for (size_t i = 0; i < ids.size(); ++i)
                pairs.push_back({measures[i], ids[i].at(0)});
            env.dropTableIfExists("TMP_GENE_INDFILE");
            if (!env.createTable("create temporary table TMP_GENE_INDFILE(MEASURE, INDICATOR_ID)") ||
                !env.createTable("create index INDEX_TMP_GENE_INDFILE on TMP_GENE_INDFILE(INDICATOR_ID)") ||
                env.compileMulDB("insert into TMP_GENE_INDFILE(MEASURE, INDICATOR_ID) values(?,?)", pairs) !=
                    0) {
                env.dropTableIfExists("TMP_GENE_INDFILE");
                return 0;
            }
            sql = "select " + columns + EscapedColumn("B.MEASURE") + tail +
                  " from in_indicator A, TMP_GENE_INDFILE B where ISET_CODE=" + code +
                  " and A.INDICATOR_ID=B.INDICATOR_ID ORDER BY SEQ_NUM ";
        } else {
            sql = "select " + columns + "''" + tail + " from in_indicator A where ISET_CODE=" + code +
                  " ORDER BY SEQ_NUM ";
        }
        const bool exported = env.exportQueryToFile(sql, sidePath, "\t", true, false, false, false) == 0;
        // The work table goes whether the side file was written or not.
        if (measurePosition >= 0)
            env.dropTableIfExists("TMP_GENE_INDFILE");
        if (!exported)
            return 0;
        source = head + "}\n}\n" + LoaderLine(setCode, baseName + ".luatxt");
    }
    return WriteUtf8Text(folder + baseName + ".lua", source) == 1 ? 1 : 0;
}

int WriteIndicatorDictionary(const std::string& setCode, const std::string& luaPath, int measurePosition) {
    const std::string code = QuoteSqlText(setCode);
    long long count = 0;
    if (!ReadCount("select count(*) from IN_INDICATOR where ISET_CODE = " + code, count))
        return 0;
    // The rows are read before any file is opened: a dictionary of rows that cannot be read is none.
    RowList rows;
    if (!GetSysEnv().tryGetRows(
            "select code,seq_num,indicator_id,layer,indicator_name,others,indicator_guid,logic_type from "
            "IN_INDICATOR "
            "where ISET_CODE = " +
                code + " order by seq_num",
            rows))
        return 0;
    const bool large = count >= 5000;
    const size_t slash = luaPath.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string() : luaPath.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? luaPath : luaPath.substr(slash + 1);
    if (size_t dot = base.rfind('.'); dot != std::string::npos)
        base.erase(dot);
    const std::string sideName = base + ".luatxt";

    CFileWriter side;
    CFileWriter source;
    if (!side.Open(folder + sideName) || !source.Open(luaPath))
        return 0;
    std::string text = "--文件格式：代码， 序号， id，层，名称，单位 \n DIC[" + QuoteLuaString(setCode) +
                       "]={ \n " + kDicFields + " \n name=" + QuoteLuaString(setCode) + ", \n norm={\n";
    if (large)
        text += "\n}\n}\n" + LoaderLine(setCode, sideName);
    std::string sideText;
    for (StringList& values : rows) {
        bool readable = false;
        values[5] = measurePosition >= 0 ? MeasureAt(values[5], measurePosition, readable) : std::string();
        if (large)
            sideText += BuildSideFileRow(values);
        else
            text += "{" + BuildLuaRowInner(values) + "},\n";
    }
    if (!large)
        text += "\n}\n}";
    // Each file takes its name only when written whole.
    return side.Write(sideText) && source.Write(text) && side.Close() && source.Close() ? 1 : 0;
}
