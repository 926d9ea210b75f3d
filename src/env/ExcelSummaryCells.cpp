/*
 * Interprets the texts of layout cells and breaks captions into short lines without cutting a
 * UTF-8 character.
 */
#include "env/ExcelSummaryCells.h"

#include <algorithm>
#include <cstdlib>

int ReadSummaryInt(const std::string& text) {
    return std::atoi(ConvertWideToNarrow(text).c_str());
}

bool IsSummaryGroupCell(const StringList& cell) {
    return cell[6] == "-1";
}

std::string WrapHeaderText(const std::string& text) {
    // Lines of 4 UTF-16 units; a character outside the basic plane is never split.
    std::string wrapped;
    int units = 0;
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the character's length in bytes; the cap below keeps a sequence cut
        // short at the end within the text.
        size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        length = std::min(length, text.size() - i);
        const int width = length == 4 ? 2 : 1;
        // After three one-unit characters, a four-byte one would make 5, so it starts the next
        // line.
        if (units + width > 4) {
            wrapped += "\n";
            units = 0;
        }
        wrapped.append(text, i, length);
        units += width;
        i += length;
    }
    return wrapped;
}
