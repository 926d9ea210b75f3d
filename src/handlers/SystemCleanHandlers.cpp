/*
 * Starts the garbage cleaning and hands back its reply unchanged.
 */
#include "handlers/SystemCleanHandlers.h"

#include "env/SystemClean.h"

std::string systemClean_cleanGarbage(std::string parameter) {
    return SystemCleanCleanGarbage();
}
