#pragma once
// A named savepoint on a database holder, inside the caller's transaction: what runs between its
// opening and Release() stays only when the release succeeds; anything else (a Rollback(), a failed
// release, leaving the scope by an early return or an exception) takes it back.
//
// It never becomes a transaction of its own. Outside a transaction it does not open; and while it is
// open the holder refuses every commit, so when the engine has rolled the caller's transaction back
// by itself (a full disk while the cache spills), the statements that still run cannot commit one by
// one. Callers stop at a savepoint that does not open or release: the caller's transaction is gone.
//
// Carried over commits, it is a step of a run whose work commits part-way (a data transfer whose
// scripts read what the run wrote): a commit inside it keeps what the step did so far, and the
// savepoint opens again in the transaction the holder begins next, so a roll-back takes back what the
// step did since its last commit.

#include <string>
#include <utility>

#include "db/DatabaseHolder.h"

class CSavepoint {
  public:
    CSavepoint(CDatabaseHolder& db, std::string name, bool carriedOverCommits = false)
        : db(db), name(std::move(name)), carried(carriedOverCommits) {
        if (!db.isInTransaction())
            return;
        open = db.updateDB("SAVEPOINT " + this->name) == 0;
        if (open && carried)
            db.carrySavepoint(this->name);
        else if (open)
            db.holdCommits(true);
    }
    CSavepoint(const CSavepoint&) = delete;
    CSavepoint& operator=(const CSavepoint&) = delete;
    ~CSavepoint() { Rollback(); }

    bool IsOpen() const { return open; }
    // True when the work is kept; false (and taken back) when the savepoint is not open, the release
    // fails or the caller's transaction is gone.
    bool Release() {
        if (!open)
            return false;
        if (!db.isInTransaction() || db.updateDB("RELEASE SAVEPOINT " + name) != 0 || !db.isInTransaction()) {
            Rollback();
            return false;
        }
        Close();
        return true;
    }
    void Rollback() {
        if (!open)
            return;
        if (db.isInTransaction()) {
            db.updateDB("ROLLBACK TO SAVEPOINT " + name);
            db.updateDB("RELEASE SAVEPOINT " + name);
        }
        Close();
    }

  private:
    void Close() {
        open = false;
        if (carried)
            db.dropCarriedSavepoint();
        else
            db.holdCommits(false);
    }

    CDatabaseHolder& db;
    std::string name;
    bool carried;
    bool open = false;
};
