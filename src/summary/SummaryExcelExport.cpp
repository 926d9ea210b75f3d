#include "summary/SummaryExcelExport.h"

#include <algorithm>

#include "db/DatabaseHolder.h"
#include "env/ExcelExport.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/StorePartitions.h"
#include "reportdata/ReportQueries.h"
#include "summary/SummaryPageModel.h"
#include "summary/SummaryPages.h"
#include "util/AsciiText.h"
#include "util/Files.h"
#include "util/HostUi.h"
#include "util/JsonText.h"
#include "util/Text.h"
#include "util/Time.h"

namespace {

constexpr int kMaxPageSheets = 255;
constexpr int kMaxUnitSheets = 256;

// The body rows of a page or unit, composed as the sheet asks for them.
class CPageBodyRows : public CSummaryBodyRows {
  public:
    explicit CPageBodyRows(const SummaryPageSource& source) : source(source) {}
    size_t Count() const override { return source.rowItems.size(); }
    StringList Row(size_t index) const override { return source.ComposeBodyRow(index); }

  private:
    const SummaryPageSource& source;
};

// A sheet name of the key and the number: characters a sheet name cannot hold become "_", and a long
// key is cut so the number always fits.
std::string MakeSheetName(const std::string& key, int number) {
    const std::string suffix = "_" + std::to_string(number);
    std::string name;
    int characters = 0;
    for (size_t i = 0; i < key.size();) {
        const unsigned char lead = static_cast<unsigned char>(key[i]);
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (characters + 1 + static_cast<int>(suffix.size()) > 31)
            break;
        const std::string character = key.substr(i, length);
        name += character.find_first_of("[]:*?/\\'") == std::string::npos ? character : "_";
        ++characters;
        i += length;
    }
    return name + suffix;
}

struct PlannedTable {
    SummaryResultAddress address;
    int pages = 0;     // option 1: pages 1..pages
    StringList units;  // option 2: by START_PAGE
};

// Writes the sheet of one page or unit; the sheet writer's code (SummarySheetCode), or -1 when a read
// of its model fails.
int AddSheet(CExcelExport& excel, const SummaryResultAddress& address, const SummaryPageSource& source,
             int part, int page, const std::string& sheetName, bool first) {
    Json::Value model;
    if (!BuildSummaryPageModel(address, source, part, page, false, model))
        return -1;
    // Sized as the print page sizes it when the model holds no print sizes.
    model["print"] = CompletePrintSizes(model["print"]);
    const CPageBodyRows body(source);
    return excel.AddSummarySheet(WriteJsonCompact(model), sheetName, first, &body);
}

}  // namespace

int EnsureSummaryPages(const SummaryResultAddress& address) {
    const std::string index = "SUMMARY_TABLE_INDEX_" + address.userId;
    bool has = false;
    if (!TryHasTableNamed(index, has))
        return -1;
    if (!has)
        return 2;
    RowList rows;
    if (!GetMainDatabase().tryGetRows(
            "select exec_state,table_code from " + index + " where " + address.condition, rows))
        return -1;
    if (rows.empty() || rows[0].size() < 2)
        return 2;
    const std::string& state = rows[0][0];
    if (state == "4")
        return 1;
    // A run still going has no result yet; a failed one keeps its failure, which a division would
    // overwrite with the divided state. Any other state is divided.
    if (state == "1" || state == "2" || state == "-3")
        return 2;
    Json::Value parameter;
    Json::Value& codes = parameter["table_code"] = Json::Value(Json::arrayValue);
    for (const StringList& row : rows)
        codes.append(row[1]);
    if (ReadJsonPathText(SplitSummaryPages(WriteJsonCompact(parameter)), "state#") == "1")
        return 1;
    ShowMessage("将已汇总成功的汇总表setpage失败！");
    return 0;
}

std::string CollectRptExportExcel(const std::string& parameter, bool archived) {
    std::string option;
    ReadKey(parameter, "option#", option);
    StringList keys;
    if (!ReadJsonFirstTexts(parameter, archived ? "table_id#" : "table_code#", keys))
        keys.clear();  // nothing to export: an empty workbook, as for an empty list
    const std::string userId = GetSysEnv().GetCurrentUserID();
    if (!IsIdText(userId))
        return BuildBadParameterReply();

    // Visited last table first, as the messages come; written afterwards in the list's order.
    std::vector<PlannedTable> plan;
    std::string fileKey;
    for (size_t i = keys.size(); i-- > 0;) {
        PlannedTable table;
        if (!MakeSummaryResultAddress(keys[i], archived, table.address))
            return BuildBadParameterReply();
        const SummaryResultAddress& a = table.address;
        if (!archived) {
            const int ready = EnsureSummaryPages(a);
            if (ready == -1)
                return BuildFailureReply(kReplyFailed);
            if (ready == 0)
                return BuildFailureReply("对已汇总完毕的汇总表划分续表失败!");
            if (ready == 2)
                continue;
        }
        bool laidOut = false;
        if (!TryHasSummaryLayout(a, laidOut))
            return BuildFailureReply(kReplyFailed);
        if (!laidOut)
            continue;
        const std::string tooMany =
            "汇总表(" + a.key +
            ")将导出的sheet数超过Excel允许的最大数，建议以文本方式导出该汇总表,点[确定]后继续导"
            "其他汇总表!";
        if (option == "1") {
            long long pages = 0;
            if (!GetMainDatabase().tryGetCount(
                    "select MAX(END_PAGE) from " + a.unitIndex + " where " + a.condition, pages))
                return BuildFailureReply(kReplyFailed);
            table.pages = static_cast<int>(std::clamp<long long>(pages, 0, kMaxPageSheets + 1));
            if (table.pages > kMaxPageSheets) {
                ShowMessage(tooMany);
                table.pages = 0;
            }
        } else if (option == "2") {
            RowList units;
            if (!GetMainDatabase().tryGetRows("select UNIT_CODE from " + a.unitIndex + " where " +
                                                  a.condition + " order by START_PAGE desc",
                                              units))
                return BuildFailureReply(kReplyFailed);
            if (units.empty())
                return BuildFailureReply("没有符合给定综合单位编码的汇总表可以导出！");
            if (static_cast<int>(units.size()) > kMaxUnitSheets) {
                ShowMessage(tooMany);
            } else {
                for (auto unit = units.rbegin(); unit != units.rend(); ++unit)
                    table.units.push_back(unit->empty() ? std::string() : (*unit)[0]);
            }
        }
        fileKey = a.key;
        plan.push_back(std::move(table));
    }

    // The reply names the file below the program folder too, for a page that cannot read machine paths.
    const std::string file =
        "temp/" + userId + "/" + fileKey + "_" + std::to_string(GetCurrentTimeMs()) + ".xlsx";
    const std::string folder = CGSysEnv::GetAppPath() + "/temp/" + userId + "/";
    const std::string path = CGSysEnv::GetAppPath() + "/" + file;
    CExcelExport excel;
    if (!MakeDirectoryPath(folder) || !excel.StartExcel(path))
        return BuildFailureReply("生成文件" + path + "失败");
    // Until a sheet is written, a page with too many rows stands for the first sheet, which the next one
    // written takes over: the workbook starts with no empty sheet.
    bool first = true;
    // Whether the table goes on after a sheet's code: a page left empty concerns that page alone; a
    // refusal (no data column, a head or heights the sheet cannot take, a failed write) ends the table,
    // so its message is shown once, not for every page.
    auto goOn = [&first](int code) {
        if (code == kSummarySheetDone)
            first = false;
        return code != kSummaryRefused;
    };
    // A read that fails ends the export: the workbook would lack what it could not read.
    for (auto table = plan.rbegin(); table != plan.rend(); ++table) {
        const SummaryResultAddress& a = table->address;
        for (int page = 1; page <= table->pages; ++page) {
            SummaryPageSource source;
            const ESummaryLoad load = LoadSummaryPage(a, page, source);
            if (load == ESummaryLoad::Failed)
                return BuildFailureReply(kReplyFailed);
            if (load == ESummaryLoad::Missing)
                continue;
            const int code = AddSheet(excel, a, source, page, page, MakeSheetName(a.key, page), first);
            if (code == -1)
                return BuildFailureReply(kReplyFailed);
            if (!goOn(code))
                break;
        }
        for (size_t u = 0; u < table->units.size(); ++u) {
            SummaryPageSource source;
            const ESummaryLoad load = LoadSummaryUnit(a, table->units[u], source);
            if (load == ESummaryLoad::Failed)
                return BuildFailureReply(kReplyFailed);
            if (load == ESummaryLoad::Missing)
                continue;
            const int code =
                AddSheet(excel, a, source, 1, 1, MakeSheetName(a.key, static_cast<int>(u) + 1), first);
            if (code == -1)
                return BuildFailureReply(kReplyFailed);
            if (!goOn(code))
                break;
        }
    }
    // The workbook takes its name with the commit: a failed command leaves none.
    if (!excel.SaveBeside())
        return BuildFailureReply("生成文件" + path + "失败");
    if (!GetSysEnv().PlaceFileAtCommit(excel.WritingPath(), path)) {
        RemoveSideFile(excel.WritingPath());
        return BuildFailureReply("生成文件" + path + "失败");
    }
    GetSysEnv().ReDeleteTempPathOrFile(path, 0);
    return "{\"state\":\"1\",\"value\":" + QuoteJsonText(path) + ",\"file\":" + QuoteJsonText(file) + "}";
}
