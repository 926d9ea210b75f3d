#pragma once
// A larger page cache on a database holder for the length of one large write. A transaction that changes
// more pages than the cache holds spills them into the database file, after a sync of the journal, each
// time the cache fills: the cost then grows faster than the rows. The pages are taken only as they are
// used, so the process's memory rises by what the write touches at most; the connection's own size
// comes back afterwards.

#include <string>

#include "db/DatabaseHolder.h"

class CLargerPageCache {
  public:
    // `kibibytes` of cache while the object lives; nothing changes when the size cannot be read or set.
    CLargerPageCache(CDatabaseHolder& database, int kibibytes);
    ~CLargerPageCache();
    CLargerPageCache(const CLargerPageCache&) = delete;
    CLargerPageCache& operator=(const CLargerPageCache&) = delete;

  private:
    CDatabaseHolder& database;
    std::string before;
};
