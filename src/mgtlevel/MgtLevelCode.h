#pragma once
// The management-level code rule and the helpers that read the level tree US_MGT_LEVEL.
//
// A level's code is its parent's code followed by a fixed number of digits for its layer (the widths
// of km_system 'MGT_LEVEL_INIT', from the top down), so the codes of a level's subtree are exactly the
// codes that begin with its code. The top level of the default layout has the code " " (one blank),
// which counts as the empty code.

#include <string>

// Whether the code is valid for the widths (the MGT_LEVEL_INIT digits without separators, one digit
// per layer). A valid code is " " or empty (layer index 0), or digits only whose length is the sum of
// the first k+1 widths; `layer` receives that index k (the lowest when several match) and is left
// unchanged for an invalid code.
bool ValidateMgtLevelCode(const std::string& code, const std::string& widths, int& layer);

// The MGT_LEVEL of the user; the empty text when there is no such user. False when it cannot be read.
[[nodiscard]] bool ReadUserMgtLevel(const std::string& userId, std::string& level);
// The same of the session's user, whose row must exist: false also when it does not.
[[nodiscard]] bool ReadCurrentUserMgtLevel(std::string& level);

// The SELECT of mgt_level_code, layer and mgt_level_name of the level and its whole subtree, in tree
// order. For a code that names no level, a SELECT of the same columns that gives no row. False when
// the tree cannot be read.
[[nodiscard]] bool BuildMgtLevelSubtreeQuery(const std::string& code, std::string& sql);

// The code widths of km_system 'MGT_LEVEL_INIT' as ValidateMgtLevelCode takes them: the value without
// ",", "[" and "]", trimmed; empty when the row is missing. False when the query fails.
bool ReadMgtLevelWidths(std::string& widths);

// The closing steps of every change of the tree: the level set's last_modify becomes now and the
// summary tables that use the set are marked for recompilation. The empty text on success, else the
// failure reply: `failure` as its value when the time cannot be written, or the marking's message.
std::string FinishMgtLevelChange(const std::string& failure);

// Lowers every level's LAYER by the same amount so that the shallowest level has LAYER 1 (nothing
// changes when it already has). False when the update fails.
bool LiftMgtLevelsToLayerOne();

// Gives the system user and every holder of a speciality-manager role (ROLE_TYPE 1) the level that
// the SQL expression yields. False when the update fails.
bool MoveMgtLevelAdministrators(const std::string& levelSql);
