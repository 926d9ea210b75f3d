#pragma once
// Analysis and repair of the header cells (SID 0, XID 0, YID 1..4) of the stored reports against their
// index rows, of cells without a report, and of missing row-code cells. Run without a transaction: each
// repair statement takes effect at once.

#include <string>

// "form_id#" a form code or "*", "period#" a code or "*". Mode 1 counts, mode 2 repairs then counts.
// {"state":"1","value":[[type code, period, code, yid1, yid2, yid3, yid4, "0", cchar, nint, nfloat],...]}
// or {"state":"0","value":<message>} at the first failure.
std::string AnalyseSubTable0(const std::string& parameter, int mode);
std::string ConfigAnayAllDataPart(const std::string& parameter);
std::string ConfigAnayAllDataPartModify(const std::string& parameter);
