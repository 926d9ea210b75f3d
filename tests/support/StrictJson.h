#pragma once
// Reads texts with an outside strict JSON reader (python3's json module, with NaN, Infinity and repeated
// member names refused) and gives each one back in a canonical form: compact, members sorted, non-ASCII
// kept. A text that is not JSON gives "<invalid>".

#include <cstdio>
#include <string>
#include <vector>

#include "support/TempDir.h"

inline std::vector<std::string> ReadWithStrictJson(const std::vector<std::string>& texts) {
    CTempDir dir;
    std::string joined;
    for (const std::string& text : texts)
        joined += text + '\0';
    const std::string input = dir.Write("texts.bin", joined);
    const char* script =
        "import json,sys\n"
        "def pairs(p):\n"
        "    keys=[k for k,_ in p]\n"
        "    if len(keys)!=len(set(keys)): raise ValueError('repeated name')\n"
        "    return dict(p)\n"
        "def bad(c): raise ValueError(c)\n"
        "for t in open(sys.argv[1],'rb').read().split(b'\\0')[:-1]:\n"
        "    try:\n"
        "        v=json.loads(t.decode('utf-8'),object_pairs_hook=pairs,parse_constant=bad)\n"
        "        print(json.dumps(v,ensure_ascii=False,sort_keys=True,separators=(',',':')))\n"
        "    except Exception:\n"
        "        print('<invalid>')\n";
    const std::string scriptPath = dir.Write("read.py", script);
    std::vector<std::string> results;
    FILE* pipe = popen(("python3 " + scriptPath + " " + input).c_str(), "r");
    if (!pipe)
        return results;
    std::string line;
    for (int c; (c = std::fgetc(pipe)) != EOF;) {
        if (c == '\n') {
            results.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    pclose(pipe);
    return results;
}

inline std::string ReadWithStrictJson(const std::string& text) {
    std::vector<std::string> results = ReadWithStrictJson(std::vector<std::string>{text});
    return results.empty() ? "<no reader>" : results[0];
}
