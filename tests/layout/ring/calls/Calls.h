#pragma once
// Declares what two files define and call of each other: a ring of symbols, though neither includes
// the other. The inline function and the template are defined (weak) in both objects and tie neither.

int Up(int depth);
int Down(int depth);

inline int Twice(int value) {
    return 2 * value;
}

template <typename T>
T Half(T value) {
    return value / 2;
}
