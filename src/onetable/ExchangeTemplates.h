#pragma once
// Import and export templates of the single-table exchange (EX_MODEL): named page settings kept per
// speciality and kind (MODEL_TYPE 1 import, 2 export; BUSI_TYPE 1 single table, 3 data package), and
// the template files that carry one template to another installation.
//
// A template is found by its code, speciality and kind together, so saving an export template never
// rewrites an import template of the same code. Contents are stored as the page sends them but must be
// JSON: they are handed back embedded in the reply.

#include <string>

// Saves the single-table export template "model_code", "model_name", "model_content".
std::string OneTabExportSaveTemplate(const std::string& parameter);
// The name of the template of "model_code", "model_type", "busi_type" in the speciality.
std::string OneTabExportFindTemplateByCode(const std::string& parameter);
// The "field" columns of the speciality's single-table export templates.
std::string OneTabExportFindTemplateList(const std::string& parameter);
// The content of the template "model_id", of any kind: {"state":"1","value":{"MODEL_CONTENT":...}}.
std::string FindTemplateContent(const std::string& parameter);
// Removes the template "model_id".
std::string OneTabExportRemoveTemplate(const std::string& parameter);
// Deletes the template file "file_path" that "oneTabExport_expModel" wrote into the temp folder.
std::string OneTabExportDelModelFile(const std::string& parameter);

// Saves the single-table import template "model_code", "model_name", "model_content".
std::string OneTabImportModifyTemplate(const std::string& parameter);
// The "field" columns of the speciality's single-table import templates; USR_ID shows the current user.
std::string OneTabImportFindTemplateList(const std::string& parameter);
// The content of the template "model_id"; an import template's relation items get their indicator
// codes (CheckImportTemplate).
std::string OneTabImportFindTemplate(const std::string& parameter);
// The reply {"state":"1","value":<import template>} with each five-item relation member extended by
// the code of its column indicator; a form code the store lacks answers the invalid-form reply.
std::string CheckImportTemplate(const std::string& reply);

// Writes the template "model_id" to <program folder>/temp/<code>.txt (GBK; UTF-8 with its byte-order mark
// when it holds a character GBK lacks) and answers its path.
std::string OneTabExportExpModel(const std::string& parameter);
// Loads the template file "file_name" into the speciality.
std::string OneTabExportImpModel(const std::string& parameter);
