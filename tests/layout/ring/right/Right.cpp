/*
 * Closes the include ring: Left.h, included here, includes Right.h back.
 */
#include "right/Right.h"

#include "left/Left.h"

int RightValue() {
    return 2;
}
