// The per-user settings store the view reads and writes: named string values in named
// sections. The desktop shell keeps them in its settings file; tests and the headless
// front-end keep them in memory.
#pragma once

#include <map>
#include <string>
#include <utility>

namespace kvo {

// The section that holds the program's settings ("DefDb", the window's place).
inline constexpr const char* kSettingsSection = "Settings";

class SettingsStore {
  public:
    virtual ~SettingsStore() = default;
    // The value, or the empty text when the entry is absent.
    virtual std::string read(const std::string& section, const std::string& entry) const = 0;
    virtual void write(const std::string& section, const std::string& entry,
                       const std::string& value) = 0;
};

class MemorySettings : public SettingsStore {
  public:
    std::string read(const std::string& section, const std::string& entry) const override {
        auto it = values_.find({section, entry});
        return it == values_.end() ? std::string() : it->second;
    }
    void write(const std::string& section, const std::string& entry,
               const std::string& value) override {
        values_[{section, entry}] = value;
    }

  private:
    std::map<std::pair<std::string, std::string>, std::string> values_;
};

}  // namespace kvo
