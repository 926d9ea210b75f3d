/*
 * Turns a JSON menu description into a tree of menu items and looks up what the items' commands
 * open. ReadMenuDescription takes the items and the id map out of the text, and FillMenuFromJson
 * builds the tree, calling itself for pop-ups with the same id map. The finished tree is plain
 * data: FindMenuItemText searches it by command id, and WriteMenuLinks turns it back into JSON,
 * taking page addresses from the one table of command pages.
 */
#include "platform/MainFrameMenu.h"

#include <json/json.h>

#include <utility>

#include "env/Ini.h"
#include "json/JsonPath.h"
#include "platform/BridgeServer.h"
#include "util/JsonText.h"
#include "util/Text.h"

namespace {

struct CommandPage {
    unsigned int commandId;
    const char* page;
};

// Rows stand in rising id order, which GetCommandPages passes on to its callers, so a new row goes
// in at its id's place. GetCommandPage stops at the first match, so a second row for an id would
// never be found.
constexpr CommandPage kCommandPages[] = {
    {30105, "\\webapp\\velmo\\sysManagement\\tableSplit\\splitTable.html"},
    {30109, "\\webapp\\velmo\\server\\index.htm"},
    {30110, "\\webapp\\velmo\\localUser\\main.htm"},
    {30129, "\\webapp\\velmo\\basemetadata\\metadata.htm?type=dictionary"},
    {30130, "\\webapp\\velmo\\basemetadata\\metadata.htm?type=standard"},
    {30133, "\\webapp\\velmo\\reportrule\\index.htm"},
    {30135, "\\webapp\\velmo\\auditing\\relation.htm?type=dictionary"},
    {30137, "\\webapp\\velmo\\business\\speciality\\speciality.html"},
    {30138, "\\webapp\\velmo\\business\\user\\index.htm"},
    {30140, "\\webapp\\velmo\\business\\role\\index.htm"},
    {30143, "\\webapp\\velmo\\reportrule_new\\reportperiod_index.htm"},
    {30145, "\\webapp\\velmo\\collectionProcess\\reportEdit\\reportEdit.html"},
    {30148, "\\webapp\\velmo\\datacheck\\batchcheck\\mainframe.html?type=dictionary"},
    {30156, "\\webapp\\velmo\\collectionCompute\\dataCompute\\index.html"},
    {30157, "\\webapp\\velmo\\collectionCompute\\dataCollection\\index.html"},
    {30161, "\\webapp\\velmo\\singleReportQuery\\reportQuery.htm"},
    {30162, "\\webapp\\velmo\\sqlQuery\\sqlQuery.htm"},
    {30175, "\\webapp\\velmo\\dataExchange\\import\\index.html"},
    {30176, "\\webapp\\velmo\\dataExchange\\export\\index.html"},
    {30185, "\\webapp\\velmo\\historyData\\main.html"},
    {30198, "\\webapp\\velmo\\help\\guide.htm"},
    {30200, "\\webapp\\velmo\\help\\filling.htm"},
    {33029, "\\webapp\\velmo\\collectionProcess\\reportStatistic\\reportState.html"},
    {33033, "\\webapp\\velmo\\mgtLevel\\index.html"},
    {33035, "\\webapp\\velmo\\system\\export\\index.html"},
    {33036, "\\webapp\\velmo\\system\\import\\index.html"},
    {33037, "\\webapp\\velmo\\datacheck\\repeatcheck\\mainframe.html"},
    {33040, "\\webapp\\velmo\\collectionCompute\\summaryArchive\\index.html"},
    {33042, "\\webapp\\velmo\\multiReportQuery\\multiReportQuery.html"},
    {33044, "\\webapp\\velmo\\business\\user\\modifyCurUser.htm"},
    {33046, "\\webapp\\velmo\\mgtLevel\\resetMgt.htm"},
    {33049, "\\webapp\\velmo\\datacheck\\maincheck\\index.htm"},
    {33050, "\\webapp\\velmo\\datacheck\\reportcheck\\index.htm"},
    {33052, "\\webapp\\velmo\\sysManagement\\systemClean\\systemClean.html"},
    {33053, "\\webapp\\velmo\\dataExchange\\reportData\\index.html"},
    {33054, "\\webapp\\velmo\\H401.htm"},
    {33061, "\\webapp\\velmo\\dataExchange\\ruleTransfer\\index.html"},
};

// A member of a JSON text read without regard to case; the empty text when it is missing.
std::string ReadMember(const std::string& json, const std::string& key) {
    std::string value;
    GetJsonPathValue(value, key + "#", json, 1);
    return value;
}

// The first 254 characters, as a menu item's text is read back.
std::string CutMenuText(const std::string& text) {
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so the cut falls
        // just before the 255th character and not inside one. For 300 characters of three bytes
        // each, the first 762 bytes are returned.
        bool leadByte = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (leadByte && ++characters > 254)
            return text.substr(0, i);
    }
    return text;
}

}  // namespace

bool FillMenuFromJson(MenuItems& menu, const std::string& itemsJson, const std::string& idsJson) {
    Json::Value items;
    if (!ParseJson(itemsJson, items))
        return false;
    // Iterating a JSON object would walk its member values as if they were items, so anything but
    // an array ends here, as an empty menu rather than a failure.
    if (!items.isArray())
        return true;
    for (const Json::Value& element : items) {
        std::string elementText;
        WriteJsonStyled(element, elementText);
        MenuItem item;
        item.text = ReadMember(elementText, "text");
        std::string submenu = ReadMember(elementText, "submenu");
        if (!submenu.empty()) {
            item.popup = true;
            // The result is not checked, so a pop-up with unreadable itemdata stays in the menu
            // with no items and its siblings are still read.
            FillMenuFromJson(item.items, ReadMember(submenu, "itemdata"), idsJson);
        } else {
            // Two lookups in a row: the item's id, say sys17, is the key into the id map, and the
            // text found there, say 30102, becomes the command number.
            std::string commandId = ReadMember(idsJson, ReadMember(elementText, "id"));
            if (commandId.empty()) {
                item.commandId = kCommandUnknown;
                item.grayed = true;
            } else {
                item.commandId = static_cast<unsigned int>(ReadLeadingInteger(commandId));
            }
        }
        menu.push_back(std::move(item));
    }
    return true;
}

bool ReadMenuDescription(const std::string& description, MenuItems& bar) {
    MenuItems filled;
    // Filled apart from bar, so a failure leaves the caller's menu whole and a success replaces it
    // instead of adding to it.
    if (!FillMenuFromJson(filled, ReadMember(description, "MENU"), ReadMember(description, "ID")))
        return false;
    bar = std::move(filled);
    return true;
}

bool FindMenuItemText(std::string& out, const MenuItems& menu, unsigned int commandId) {
    for (const MenuItem& item : menu) {
        out = CutMenuText(item.text);
        if (item.commandId == commandId)
            return true;
        // The search below writes to its own string, since a pop-up without a match must not
        // disturb out. A match is joined on the way back up: Exit inside File gives "File,Exit".
        std::string below;
        if (item.popup && FindMenuItemText(below, item.items, commandId)) {
            out += "," + below;
            return true;
        }
    }
    return false;
}

const char* GetCommandPage(unsigned int commandId) {
    for (const CommandPage& page : kCommandPages)
        if (page.commandId == commandId)
            return page.page;
    return nullptr;
}

std::vector<std::string> GetCommandPages() {
    std::vector<std::string> pages;
    for (const CommandPage& page : kCommandPages)
        pages.push_back(page.page);
    return pages;
}

std::string WriteMenuLinks(const MenuItems& bar) {
    std::string json = "[";
    for (const MenuItem& item : bar) {
        // Only the opening bracket is there before the first item, so no comma is written then,
        // and an empty menu comes out as [].
        if (json.size() > 1)
            json += ",";
        json += "{\"text\":" + QuoteJsonText(item.text);
        if (item.popup) {
            json += ",\"items\":" + WriteMenuLinks(item.items);
        } else if (item.grayed) {
            json += ",\"grayed\":true";
        } else if (const char* page = GetCommandPage(item.commandId)) {
            json += ",\"page\":" + QuoteJsonText(GetPagePath(page));
        } else if (item.commandId == kCommandRelogin) {
            json += ",\"relogin\":true";
        }
        json += "}";
    }
    return json + "]";
}
