#pragma once
// A fresh program folder for one test: a copy of the pristine installation data the build lays out
// (build/appdata) in a temporary folder, removed at the end.

#include <filesystem>
#include <string>

#include "support/TempDir.h"

class CAppFolder : public CTempDir {
  public:
    CAppFolder() {
        namespace fs = std::filesystem;
        for (const fs::directory_entry& entry : fs::directory_iterator(TABRON_APPDATA_DIR)) {
            fs::copy(entry.path(), fs::path(Path()) / entry.path().filename(), fs::copy_options::recursive);
        }
    }
};
