// TPropertyMapper: applies lines "component path = value" to the component that owns it.
#pragma once

#include <stdexcept>
#include <string>

#include "vel/components/component.h"

namespace vel::settings {

// "Scriptfehler in Zeile <n>" CR LF <path>.
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TPropertyMapper : public components::Component {
    VEL_OBJECT(TPropertyMapper)
public:
    explicit TPropertyMapper(Component* owner);

    components::TStrings& script() { return script_; }
    // Copies the lines and runs Execute (as writing the published Script does).
    void setScript(const std::vector<std::string>& lines);
    const std::string& iniFileName() const { return iniFileName_; }
    void setIniFileName(std::string name) { iniFileName_ = std::move(name); }
    void SetNameSuffix(std::string suffix) { suffix_ = std::move(suffix); }

    // Clears Script; when IniFileName names an existing file, one line key=value per key of the
    // section, in file order.
    void LoadScript(std::string_view section);
    // Applies every line to the owner. Throws ScriptError and stops at the first bad line.
    void Execute();

private:
    void applyLine(const std::string& line);
    components::TStrings script_;
    std::string iniFileName_;
    std::string suffix_;
};

class TVel_Mapper : public TPropertyMapper {
    VEL_OBJECT(TVel_Mapper)
public:
    using TPropertyMapper::TPropertyMapper;
};

// Registers TPropertyMapper and TVel_Mapper (idempotent).
void registerSettingsClasses();

}  // namespace vel::settings
