// Reading a language file key by key, as the translator loads it: must stay linear in the keys.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "vel/ini.h"

namespace {

class LanguageFile {
public:
    // Makes a unique directory with mkdtemp, and throws if it cannot. It then writes one
    // [Translation] section with keys 1 to keys and CRLF line ends. Each value holds a literal
    // backslash-n.
    explicit LanguageFile(int keys) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vel-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = tmpl;
        path_ = dir_ / "Lang.ini";
        std::ofstream out(path_, std::ios::binary);
        out << "[Translation]\r\n";
        for (int id = 1; id <= keys; ++id) out << id << "=Text number " << id << " \\n in the language\r\n";
    }
    // The error_code overload keeps the destructor from throwing if removing the directory fails.
    ~LanguageFile() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path dir_, path_;
};

// Each iteration opens the file afresh, lists the section's keys and reads each one by name.
// SetComplexityN with the key count lets the library fit O(N) over 500, 5000 and 20000 keys. A
// lookup that rescans the section for each key would then show up as quadratic.
void BM_LanguageFileKeyByKey(benchmark::State& state) {
    LanguageFile file(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        vel::IniFile ini(file.path());
        size_t total = 0;
        for (const std::string& key : ini.readSection("Translation"))
            total += ini.readString("Translation", key, "XUNDEF").size();
        benchmark::DoNotOptimize(total);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LanguageFileKeyByKey)->Arg(500)->Arg(5000)->Arg(20000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace
