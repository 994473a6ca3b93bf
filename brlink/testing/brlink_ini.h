// A temporary brlink.ini for one test: VEL_BRLINK_INI points at it while the object lives.
#pragma once

#include <filesystem>
#include <string>

namespace brlink::testing {

class BrlinkIni {
public:
    BrlinkIni();
    ~BrlinkIni();
    BrlinkIni(const BrlinkIni&) = delete;
    BrlinkIni& operator=(const BrlinkIni&) = delete;

    const std::filesystem::path& path() const { return path_; }
    const std::filesystem::path& folder() const { return folder_; }
    void write(const std::string& text);
    std::string read() const;
    // "[Communication]" with speed and port, "[Ports]" with COM<port>=device.
    void setPort(int comPort, int speedCode, const std::string& device);
    // Points the file at another location (inside folder()) without creating it.
    void relocate(const std::filesystem::path& relative);

private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

}  // namespace brlink::testing
