#pragma once
// A reader of one INI file and one current section, with the private-profile semantics the
// installation's files were written for: section and key names without regard to case, blanks around
// names and values ignored, one pair of surrounding quotes removed, lines beginning with ";" ignored,
// the first section and the first key of a name win, values cut to 255 characters.

#include <string>

class CIni {
  public:
    // An empty path means the program file's name with ".ini"; a relative path is taken under the
    // program's folder. An empty section means the application's name.
    CIni(std::string path, std::string section);
    virtual ~CIni() = default;

    // The key's value in the current section; the empty text when the file, section or key is missing.
    std::string GetString(const std::string& key);
    // The key read as a decimal integer (leading digits, "0" when missing) is not 0.
    bool GetBool(const std::string& key);

    const std::string& GetPath() const { return path; }

    bool relativeToProgram = true;
    std::string lastValue;  // the last value read
    std::string path;
    std::string section;  // may be changed between reads

  private:
    // The value, or the default when the file, section or key is missing.
    std::string ReadValue(const std::string& key, const std::string& defaultValue);
};
