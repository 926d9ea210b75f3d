/*
 * Supplies the 2 that First builds on, and calls nothing back.
 */
#include "split/Split.h"

int Second() {
    return 2;
}
