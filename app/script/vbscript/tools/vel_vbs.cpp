// vel-vbs: the script interpreter on the command line.
//
//   vel-vbs check FILE...           lists every file's compile error as FILE:LINE:COLUMN; exit 1
//                                   when any file has one (or cannot be read)
//   vel-vbs run [--steps N] FILE    runs FILE; MsgBox writes its prompt to standard output and
//                                   answers OK; an unhandled error goes to standard error, exit 1
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "vel/text/cp1252.h"
#include "vel/text/utf.h"
#include "vel/vbscript/engine.h"

namespace {

int usage() {
    std::cerr << "usage: vel-vbs check FILE...\n"
                 "       vel-vbs run [--steps N] FILE\n";
    return 2;
}

std::optional<std::u16string> readScript(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return vel::toUtf16(vel::decodeText(bytes).utf8);
}

int check(int argc, char** argv) {
    int failures = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string path = argv[i];
        auto text = readScript(path);
        if (!text) {
            std::cout << path << ": cannot read the file\n";
            ++failures;
            continue;
        }
        try {
            vel::vbs::Engine::compile(*text, path);
        } catch (const vel::vbs::ScriptError& e) {
            std::cout << path << ":" << e.line << ":" << e.column << ": error " << e.number << ": " << e.description
                      << "\n";
            ++failures;
        }
    }
    return failures ? 1 : 0;
}

int run(int argc, char** argv) {
    std::optional<uint64_t> steps;
    int i = 2;
    if (i + 1 < argc && std::string(argv[i]) == "--steps") {
        char* end = nullptr;
        steps = std::strtoull(argv[i + 1], &end, 10);
        if (!end || *end) return usage();
        i += 2;
    }
    if (i + 1 != argc) return usage();
    const std::string path = argv[i];
    auto text = readScript(path);
    if (!text) {
        std::cerr << path << ": cannot read the file\n";
        return 1;
    }
    vel::vbs::Engine engine;
    engine.setStepBudget(steps);
    engine.setMessageBox([](const std::u16string& prompt, int32_t, const std::u16string&) {
        std::cout << vel::toUtf8(prompt) << std::endl;
        return 1;
    });
    try {
        engine.addCode(*text, path);
    } catch (const vel::vbs::ScriptError& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    if (command == "check" && argc >= 3) return check(argc, argv);
    if (command == "run") return run(argc, argv);
    return usage();
}
