#pragma once
// The host used without a window: messages go to standard error; every question is answered with its
// first button (OK or Yes), as a user who accepts would.

#include "platform/HostUi.h"

class CHeadlessHostUi : public CHostUi {
  public:
    int ShowMessageBox(const std::string& text, const std::string& caption, unsigned int type) override;
};
