/*
 * Returns a constant; the header it includes also pulls in Right.h.
 */
#include "left/Left.h"

int LeftValue() {
    return 1;
}
