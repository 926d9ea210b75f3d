#pragma once
// The staging tables a loaded rule package fills, one set per speciality.

// Drops the eight staging tables of the current speciality; failures are not reported.
void DropRuleImportTempTables();
