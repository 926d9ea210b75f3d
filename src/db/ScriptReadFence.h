#pragma once
// A fence around a script's statements: while a CScriptReadFence is alive on a thread, every SQLite
// connection that the thread opens (a script's own, through its SQL library, included) lets its
// statements read, once the script has said "pragma query_only" on it, only
//   - the temporary schema (the views the script made for the run), and
//   - the main tables that those views read, through a view whose name begins with the fence's key
//     (a secret of the run: a statement written before the run cannot name such a view, nor a
//     WITH table after it),
//   - the schema tables (names only, no data).
// Any other read is refused by the engine, and the first refused table is kept for the reply.

#include <string>

class CScriptReadFence {
  public:
    CScriptReadFence();
    ~CScriptReadFence();
    CScriptReadFence(const CScriptReadFence&) = delete;
    CScriptReadFence& operator=(const CScriptReadFence&) = delete;

    // The prefix the script gives the views over the main tables.
    const std::string& key() const { return key_; }
    // The first table a statement was refused, or "".
    std::string refusedTable() const;

  private:
    std::string key_;
};
