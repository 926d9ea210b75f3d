#pragma once
// CReportPeriod: the record the period commands make on their stack around a period operation. Only the
// removal of a period's data works on it, as scratch space for the period's partition codes and the
// table type's data types; every other caller hands it over empty and finds it empty afterwards.

#include "util/Text.h"

class CReportPeriod {
  public:
    CReportPeriod() = default;
    CReportPeriod(const CReportPeriod&) = delete;
    CReportPeriod& operator=(const CReportPeriod&) = delete;

    StringList storeCodes;  // partition CODEs of the period being cleared
    StringList dataTypes;   // data types of the table type being cleared
};
