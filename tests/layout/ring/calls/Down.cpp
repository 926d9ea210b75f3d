/*
 * Takes turns with Up: Down(2) calls Up(1), then Down(0) gives 0.
 */
#include "calls/Calls.h"

int Down(int depth) {
    return depth <= 0 ? Half(Twice(depth)) : Up(depth - 1);
}
