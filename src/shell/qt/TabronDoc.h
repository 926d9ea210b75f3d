#pragma once
// The document of the single-document frame: what the main view reads of the frame that holds it.

#include <string>

// Nothing but a page address, always empty; the frame owns it and it outlives the view.
struct CTABRONDoc {
    std::string pageAddress;
};
