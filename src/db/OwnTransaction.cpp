#include "db/OwnTransaction.h"

bool WriteInOwnTransaction(CDatabaseHolder& database, const std::function<bool()>& write, int tries) {
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (database.beginTransaction() != 0)
            continue;
        if (write() && database.commitTransaction() == 0)
            return true;
        database.rollbackTransaction();
    }
    return false;
}
