#pragma once
// Reading a form's two page files with python3: the script gets `page` and `des` (the bytes of the page
// file and of the structure file) and `head` (the fixed header of a page file), runs the assertions
// and prints "ok".

#include <string>

#include "support/Shell.h"

// The output of the python3 check (with its errors): "ok\n" when every assertion holds.
inline std::string CheckPageFiles(const std::string& assertions, const std::string& pagePath,
                                  const std::string& structurePath) {
    return RunShellOutput(
        "python3 -c \"import json,sys\n"
        "page=open(sys.argv[1],'rb').read()\n"
        "des=open(sys.argv[2],'rb').read()\n"
        "head=b'<!DOCTYPE HTML PUBLIC \\\"-//W3C//DTD HTML 4.0 Transitional//EN\\\"><META "
        "http-equiv=Content-Type "
        "content=\\\"text/html; charset=UTF-8\\\">'\n" +
        assertions + "print('ok')\" '" + pagePath + "' '" + structurePath + "' 2>&1");
}
