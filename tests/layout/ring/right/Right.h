/*
 * Declares RightValue and includes nothing; the way back runs through Right.cpp.
 */
#pragma once

int RightValue();
