#pragma once
// Exporting a set's indicators to a TAB-separated text file in the background: the commands of the
// export job and its work item.
#include <string>

#include "env/Work.h"

// The works-map name of the export work.
inline constexpr const char* kExportIndicatorWork = "baseMetadata_exportIndicator";

// Whether a set code names an existing set and may name a file: no "/", "\\", ".." or control byte.
// False when the sets cannot be read.
[[nodiscard]] bool IsExportableSetCode(const std::string& setCode, bool& exportable);

// "<program folder>/Export/<set code>.txt", the folder made; the empty text when it cannot be.
std::string GetIndicatorExportFilePath(const std::string& setCode);

// Writes the result of the description's SELECT to its output file (CP936, the separator between
// cells, CR LF between rows and none after the last, the text column's commas as TABs and its quotes
// dropped) and ends the job's row: 10/3 "导出成功", EXE_STATE 4 "导出失败", or deleted when cancelled.
class CExportIndWork : public CWork {
  public:
    void Run(CWorkDesc* desc) override;
};

std::string IndicatorExportExportIndicator(const std::string& parameter);
std::string IndicatorExportFindExportState(const std::string& parameter);
std::string IndicatorExportGetExportInfo(const std::string& parameter);
std::string IndicatorExportFindExportSetting(const std::string& parameter);
std::string IndicatorExportCancelExport(const std::string& parameter);
std::string IndicatorExportCompleteExport(const std::string& parameter);
