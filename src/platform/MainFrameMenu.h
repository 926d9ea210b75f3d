#pragma once
// The main frame's menu as the login and role-change commands describe it, and the frame's commands.
// A menu description is one JSON text: "MENU", the array of the menu bar's items, and "ID", an object
// mapping item ids to command ids ("sys17" to "30102"). An item has "text", "id" and, for a pop-up,
// "submenu" whose "itemdata" holds the pop-up's items. Keys are matched without regard to case.
//
// The description is read here into plain items; the desktop shell turns them into its menus.

#include <string>
#include <vector>

// Command ids of the frame and its view that are not pages.
enum : unsigned int {
    kCommandNothing = 30093,
    kCommandRelogin = 30102,
    kCommandExit = 30103,
    kCommandAbout = 57664,
    kCommandPrint = 57607,         // Ctrl+P; the main view prints its page
    kCommandPrintPreview = 57609,  // the main view's print preview; no menu item carries it
    kCommandUnknown = 0xFFFFFF,    // an item whose id "ID" does not know: shown grayed
    kCommandPopup = 0xFFFFFFFF,    // the id a pop-up item reports
};

struct MenuItem {
    std::string text;  // as shown; "&" marks the mnemonic
    unsigned int commandId = kCommandPopup;
    bool grayed = false;
    bool popup = false;
    std::vector<MenuItem> items;  // a pop-up's items
};
using MenuItems = std::vector<MenuItem>;

// Appends to `menu` one item per element of the items array (an object or any other value has no
// elements): a pop-up, filled the same way from its "itemdata" (empty when that does not parse), for an
// element with a "submenu"; otherwise a command item whose id "ID" maps to a command id (read as a
// decimal number), or a grayed item with kCommandUnknown when it does not. False, nothing appended,
// when the items text does not parse.
bool FillMenuFromJson(MenuItems& menu, const std::string& itemsJson, const std::string& idsJson);

// Reads a whole description into a new menu bar: false when its "MENU" is missing or does not parse
// (the frame then keeps its menu).
bool ReadMenuDescription(const std::string& description, MenuItems& bar);

// The text path of the item with the command id: its text, after the texts of the pop-ups above it
// joined by ",". False when no item has that id; `out` then holds the text of the last item of the
// menu's top level. Texts are cut to 254 characters.
bool FindMenuItemText(std::string& out, const MenuItems& menu, unsigned int commandId);

// The page a frame command opens, relative to the program folder and with its query part
// ("\webapp\velmo\server\index.htm"); nullptr for a command that is no page.
const char* GetCommandPage(unsigned int commandId);

// Every page of the frame's commands, in command order.
std::vector<std::string> GetCommandPages();

// The menu as the main page shows it in a browser, which has no menu bar of ours: a JSON array of the
// bar's items, each {"text":...} and one more member by kind: a pop-up "items" (its items, the same
// way), a page command "page" (the page's address path), the re-login "relogin":true, an item the
// description grays "grayed":true; other commands (exit, about, those the frame does not handle) have
// none and do nothing there.
std::string WriteMenuLinks(const MenuItems& bar);
