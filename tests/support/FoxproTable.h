#pragma once
// Tables in the FoxPro layout, with binary fields (date and time, currency, double, 4-byte memo), made
// by the outside writer tests/support/write_foxpro_dbf.py and read back by the outside reader, dbfread.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/Shell.h"

// Writes the table that `spec` describes (the writer's JSON) at `path` and answers what dbfread reads in
// it: a line of field names, then a line per record, values joined by TAB as the program writes a
// table's text (a date and time as "YYYY-MM-DD HH:MM:SS", currency with its four decimals, a double in
// its shortest form, no value as the empty text; a memo kept in the memo file, which is not written,
// has none).
inline std::string WriteFoxproTable(const std::string& path, const std::string& spec) {
    std::ofstream(path + ".json", std::ios::binary) << spec;
    std::ofstream(path + ".read.py", std::ios::binary)
        << "import sys, datetime, decimal, dbfread\n"
           "t = dbfread.DBF(sys.argv[1], encoding='cp936', char_decode_errors='strict',\n"
           "                ignore_missing_memofile=True, raw=False)\n"
           "def text(v):\n"
           "    if v is None: return ''\n"
           "    if isinstance(v, decimal.Decimal): return format(v, '.4f')\n"
           "    if isinstance(v, float): return repr(v)\n"
           "    return str(v)\n"
           "out = ['\\t'.join(f.name for f in t.fields)]\n"
           "for r in t:\n"
           "    out.append('\\t'.join(text(v) for v in r.values()))\n"
           "sys.stdout.buffer.write(('\\n'.join(out) + '\\n').encode('cp936'))\n";
    std::string output;
    // The system's own interpreter, where the distribution's reader package is installed.
    EXPECT_EQ(RunShell("/usr/bin/python3 '" TABRON_SOURCE_DIR "/tests/support/write_foxpro_dbf.py' '" + path +
                           "' '" + path + ".json' && /usr/bin/python3 '" + path + ".read.py' '" + path + "'",
                       &output),
              0)
        << output;
    return output;
}
