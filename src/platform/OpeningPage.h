#pragma once
// The page that opens a headless run's one-time address for the user alone. The address must never
// stand on a command line, which every user of the machine can read: the program writes it into a
// small page of its own, readable by the user alone (the file 0600, in a folder 0700), and a browser is
// given the page's path instead.

#include <string>

// The folder of the opening pages: $XDG_RUNTIME_DIR/tabron, else ~/.local/share/tabron/run, else
// /tmp/tabron-<uid>.
std::string GetOpeningPageFolder();

// Writes the page that sends the browser on to `address` into the folder (made 0700 when missing,
// refused when another user owns it or it is no plain folder) as "open-<process id>.htm", mode 0600.
// Answers its path; empty, with the reason in `error`, when it cannot.
std::string WriteOpeningPage(const std::string& address, std::string& error);
