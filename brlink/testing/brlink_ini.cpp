/*
 * Gives each object a fresh temporary folder and points VEL_BRLINK_INI at brlink.ini inside it, so
 * preference code reads and writes there. The destructor unsets the variable and deletes the
 * folder along with anything written into it.
 */
#include "brlink_ini.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace brlink::testing {

BrlinkIni::BrlinkIni() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "brlink-ini-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so tmpl then names the folder it created.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    folder_ = tmpl;
    path_ = folder_ / "brlink.ini";
    ::setenv("VEL_BRLINK_INI", path_.c_str(), 1);
}

BrlinkIni::~BrlinkIni() {
    ::unsetenv("VEL_BRLINK_INI");
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

void BrlinkIni::write(const std::string& text) {
    // The file is truncated, so each write replaces its whole contents.
    std::ofstream f(path_, std::ios::binary | std::ios::trunc);
    f << text;
}

// If the file does not exist, the result is an empty string.
std::string BrlinkIni::read() const {
    std::ifstream f(path_, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void BrlinkIni::setPort(int comPort, int speedCode, const std::string& device) {
    write("[Communication]\nComm_Speed=" + std::to_string(speedCode) + "\nCOM_Port=" + std::to_string(comPort) +
          "\n[Ports]\nCOM" + std::to_string(comPort) + "=" + device + "\n");
}

// setenv overwrites the variable, so later preference calls use the new path.
void BrlinkIni::relocate(const std::filesystem::path& relative) {
    path_ = folder_ / relative;
    ::setenv("VEL_BRLINK_INI", path_.c_str(), 1);
}

}  // namespace brlink::testing
