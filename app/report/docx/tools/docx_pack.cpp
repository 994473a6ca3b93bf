// vel-docx-pack FOLDER OUTPUT: zips the parts of a package kept as files in FOLDER (names
// relative to it) into OUTPUT, and refuses a package a word processor could not open.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vel/docx/package.h"
#include "vel/docx/validate.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vel-docx-pack FOLDER OUTPUT\n");
        return 2;
    }
    const fs::path folder = argv[1];
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    vel::docx::Package package;
    for (const fs::path& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        package.put(fs::relative(f, folder).generic_string(), bytes.str());
    }
    const std::vector<std::string> problems = vel::docx::validatePackage(package, vel::docx::MainPart::DocumentOrTemplate);
    for (const std::string& p : problems) std::fprintf(stderr, "vel-docx-pack: %s: %s\n", argv[1], p.c_str());
    if (!problems.empty()) return 1;
    const std::string zip = package.write();
    const fs::path out = argv[2];
    fs::create_directories(out.parent_path());
    const fs::path temporary = out.string() + ".part";
    {
        std::ofstream o(temporary, std::ios::binary | std::ios::trunc);
        o.write(zip.data(), static_cast<std::streamsize>(zip.size()));
        if (!o) {
            std::fprintf(stderr, "vel-docx-pack: cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    fs::rename(temporary, out);
    return 0;
}
