#include "handlers/SystemCleanHandlers.h"

#include "util/SystemClean.h"

std::string systemClean_cleanGarbage(std::string parameter) {
    return SystemCleanCleanGarbage();
}
