/*
 * Inspects shared objects for tests in two independent ways: one reads an ELF64 file from disk and
 * collects the names its dynamic symbol table defines, the other asks the dynamic loader whether a
 * given file is mapped into this process. The two share no state and can be called in any order.
 */
#include "vel/testing/shared_objects.h"

#include <elf.h>
#include <link.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace vel::testing {

std::set<std::string> definedSymbols(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    // A file shorter than an ELF header, or one whose section header table runs past the end of
    // the file, gives an empty set rather than an error.
    if (file.size() < sizeof(Elf64_Ehdr)) return names;
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(file.data());
    if (eh->e_shoff == 0 || eh->e_shoff + static_cast<size_t>(eh->e_shnum) * sizeof(Elf64_Shdr) > file.size())
        return names;
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(file.data() + eh->e_shoff);
    for (int i = 0; i < eh->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM) continue;
        const Elf64_Shdr& strings = sections[sections[i].sh_link];
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(file.data() + sections[i].sh_offset);
        const size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
        for (size_t k = 0; k < count; ++k) {
            // Undefined entries, which are imports, and nameless entries are skipped, so only the
            // symbols this object itself defines are collected.
            if (symbols[k].st_shndx == SHN_UNDEF || symbols[k].st_name == 0) continue;
            names.insert(file.data() + strings.sh_offset + symbols[k].st_name);
        }
    }
    return names;
}

bool isLoaded(const std::filesystem::path& file) {
    std::error_code ec;
    // The loader's names are compared as exact strings, so the path is made canonical first; a
    // path through a symbolic link can then still match.
    const std::filesystem::path real = std::filesystem::weakly_canonical(file, ec);
    struct Search {
        std::string want;
        bool found = false;
    } search{real.string()};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_name && s->want == info->dlpi_name) s->found = true;
            // Returning 0 keeps the iteration going over every loaded object, even after a match.
            return 0;
        },
        &search);
    return search.found;
}

}  // namespace vel::testing
