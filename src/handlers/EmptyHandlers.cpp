/*
 * Supplies fixed answers that do not depend on the request text.
 */
#include "handlers/EmptyHandlers.h"

std::string EmptyCommandHandler(std::string parameter) {
    return std::string();
}

int TestPreHook(std::string parameter) {
    return 1;
}

int TestPostHook(std::string parameter) {
    return 0;
}
