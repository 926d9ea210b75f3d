/*
 * Hands the create command's parameter to the export tasks and returns their reply.
 */
#include "handlers/OneTabExportHandlers.h"

#include "onetable/ExportTasks.h"

std::string oneTabExport_create(std::string parameter) {
    return OneTabExportCreate(parameter);
}
