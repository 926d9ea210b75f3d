#pragma once
// A named savepoint on a database holder: what runs between its opening and Release() stays only when
// the release succeeds; anything else (a Rollback(), a failed release, leaving the scope by an early
// return or an exception) takes it back. Inside a caller's transaction it nests; outside one it is a
// transaction of its own.

#include <string>
#include <utility>

#include "db/DatabaseHolder.h"

class CSavepoint {
  public:
    CSavepoint(CDatabaseHolder& db, std::string name) : db(db), name(std::move(name)) {
        open = db.updateDB("SAVEPOINT " + this->name) == 0;
    }
    CSavepoint(const CSavepoint&) = delete;
    CSavepoint& operator=(const CSavepoint&) = delete;
    ~CSavepoint() { Rollback(); }

    bool IsOpen() const { return open; }
    // True when the work is kept; false (and taken back) when the savepoint is not open or the release
    // fails.
    bool Release() {
        if (!open)
            return false;
        if (db.updateDB("RELEASE SAVEPOINT " + name) != 0) {
            Rollback();
            return false;
        }
        open = false;
        return true;
    }
    void Rollback() {
        if (!open)
            return;
        db.updateDB("ROLLBACK TO SAVEPOINT " + name);
        db.updateDB("RELEASE SAVEPOINT " + name);
        open = false;
    }

  private:
    CDatabaseHolder& db;
    std::string name;
    bool open = false;
};
