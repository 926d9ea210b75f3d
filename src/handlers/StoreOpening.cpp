/*
 * Opens the databases first and makes the partition indexes second; a failed opening returns at
 * once, so the index step runs only on an opened store.
 */
#include "handlers/StoreOpening.h"

#include <cstdio>

#include "env/SysEnv.h"
#include "periods/StorePartitions.h"

std::string OpenStoreForCommands() {
    CGSysEnv& env = GetSysEnv();
    std::string failure = env.PrepareForCommands();
    if (!failure.empty())
        return failure;
    if (!EnsurePartitionOrderIndexes())
        std::fprintf(stderr, "tabron: the report partitions' order index could not be made: %s\n",
                     env.lastError().c_str());
    return std::string();
}
