/*
 * Cleans a name byte by byte; the unsigned cast spares UTF-8 bytes.
 */
#include "users/UserFiles.h"

std::string ToFileNamePart(std::string text) {
    for (char& c : text)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
            c = '_';
    return text == "." || text == ".." ? "_" : text;
}
