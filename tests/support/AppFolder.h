#pragma once
// A fresh program folder for one test: a copy of the one the build lays out (build/app, without the
// program file itself) in a temporary folder, removed at the end.

#include <filesystem>
#include <string>

#include "support/TempDir.h"

class CAppFolder : public CTempDir {
  public:
    CAppFolder() {
        namespace fs = std::filesystem;
        for (const fs::directory_entry& entry : fs::directory_iterator(TABRON_APP_DIR)) {
            if (entry.path().filename() == "tabron")
                continue;
            fs::copy(entry.path(), fs::path(Path()) / entry.path().filename(), fs::copy_options::recursive);
        }
    }
};
