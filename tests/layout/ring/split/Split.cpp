/*
 * First adds 1 to the 2 from Second, giving 3.
 */
#include "split/Split.h"

int First() {
    return Second() + 1;
}
