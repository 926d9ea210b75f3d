#include "db/PageCache.h"

#include "util/AsciiText.h"

CLargerPageCache::CLargerPageCache(CDatabaseHolder& database, int kibibytes) : database(database) {
    std::string size;
    bool found = false;
    if (database.tryGetFirstCell("PRAGMA cache_size", size, found) && found && IsIntegerText(size) &&
        database.updateDB("PRAGMA cache_size=-" + std::to_string(kibibytes)) == 0)
        before = size;
}

CLargerPageCache::~CLargerPageCache() {
    if (!before.empty())
        database.updateDB("PRAGMA cache_size=" + before);
}
