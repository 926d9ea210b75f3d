#pragma once
// Handlers of the commands that initialise, edit, import and export the management-level tree.

#include <string>

std::string mgtlevel_init(std::string parameter);
std::string mgtlevel_createMgtLevel(std::string parameter);
std::string mgtlevel_modifyMgtLevel(std::string parameter);
std::string mgtlevel_removeMgtLevelAndChildren(std::string parameter);
std::string mgtlevel_importMgtLevel(std::string parameter);
std::string mgtlevel_exportMgtLevel(std::string parameter);
