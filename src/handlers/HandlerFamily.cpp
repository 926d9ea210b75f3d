#include "handlers/HandlerFamily.h"

#include <cstdio>
#include <exception>

#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"

namespace {

// The transaction steps shared by both kinds; `afterImplementation` runs between the implementation
// and the reading of its outcome.
std::string RunInTransaction(const std::function<std::string()>& implementation,
                             const std::function<void()>& afterImplementation) {
    CGSysEnv& env = GetSysEnv();
    if (env.beginTransaction() != 0)
        return BuildFailureReply(kReplyTransactionNotBegun);

    std::string reply;
    try {
        reply = implementation();
        if (afterImplementation)
            afterImplementation();
    } catch (...) {
        // Left open, the transaction would refuse every later command.
        env.rollbackTransaction();
        env.EndFilesForCommit(false);
        return BuildFailureReply(kReplyCommandAborted);
    }

    std::string state;
    GetJsonPathValue(state, "state#", reply, 1);
    if (state != "1") {
        env.rollbackTransaction();
        env.EndFilesForCommit(false);
        return reply;
    }
    // The files the reply names are in place before it goes: placed first, they are put back when
    // the commit fails.
    std::string placement;
    if (!env.PlaceFilesForCommit(placement)) {
        std::fprintf(stderr, "tabron: %s\n", placement.c_str());
        env.rollbackTransaction();
        env.EndFilesForCommit(false);
        return BuildFailureReply(kReplyFilesNotPlaced);
    }
    // A command that met a lost transaction may still answer success; its commit fails then, and the
    // holder rolls it back. The reply says only what the database tells of it.
    const bool committed = env.commitTransaction() == 0;
    if (!committed)
        env.rollbackTransaction();
    switch (env.EndFilesWithCommit(committed)) {
        case ETransactionEnd::kCommitted:
            return reply;
        case ETransactionEnd::kRolledBack:
            return BuildFailureReply(kReplyCommitFailed);
        case ETransactionEnd::kUndetermined:
            break;
    }
    return BuildFailureReply(kReplyCommitUndetermined);
}

}  // namespace

std::string RunTransaction(const std::function<std::string()>& implementation) {
    return RunInTransaction(implementation, nullptr);
}

std::string RunTransactionWithCleanup(const std::function<std::string()>& implementation) {
    return RunInTransaction(implementation, []() { GetSysEnv().DeleteTempPathOrFile(); });
}
