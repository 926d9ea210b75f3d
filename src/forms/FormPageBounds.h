#pragma once
// How large a form's page may be where it is stored (the designer's save, an imported page, a rule
// package's forms): a page the data-entry pages could not open in reasonable time is refused then.

#include <cstddef>
#include <string>

// The most bytes a form's page may hold.
inline constexpr size_t kMaxFormPageBytes = 4 * 1024 * 1024;
// The most elements a form's page may hold one inside another. Elements whose end the page may leave
// out (cells, rows, paragraphs, list items) and elements that hold nothing are not counted: a page
// written without those ends nests no deeper for it.
inline constexpr int kMaxFormPageDepth = 300;

// The refusal in words of a page beyond either bound; the empty text for a page within both.
std::string RefuseFormPageText(const std::string& html);
