/*
 * Hands depth - 1 to Down; Up(-3) gives -2, since Half truncates.
 */
#include "calls/Calls.h"

int Up(int depth) {
    return depth <= 0 ? Twice(Half(depth)) : Down(depth - 1);
}
