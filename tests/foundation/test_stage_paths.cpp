// The staged run-time tree finds its own libraries by $ORIGIN only: no
// program or library in it searches an absolute folder (such as the build
// tree's), which another user could make and fill once the tree is copied
// elsewhere.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

// The run-time search paths (DT_RPATH and DT_RUNPATH) of a 64-bit ELF file,
// each entry on its own; false when the file is no such ELF file.
bool searchPaths(const std::string& path, std::vector<std::string>& entries)
{
    std::ifstream in(path, std::ios::binary);
    char magic[SELFMAG + 1] = {};
    if (!in.read(magic, sizeof magic) || std::memcmp(magic, ELFMAG, SELFMAG) != 0 || magic[EI_CLASS] != ELFCLASS64)
        return false;
    in.seekg(0, std::ios::end);
    std::vector<char> b(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    if (!in.read(b.data(), static_cast<std::streamsize>(b.size())))
        return false;
    Elf64_Ehdr eh;
    std::memcpy(&eh, b.data(), sizeof eh);
    auto section = [&](size_t i, Elf64_Shdr& sh) {
        const size_t at = eh.e_shoff + i * sizeof(Elf64_Shdr);
        if (at + sizeof sh > b.size())
            return false;
        std::memcpy(&sh, b.data() + at, sizeof sh);
        return sh.sh_offset + sh.sh_size <= b.size();
    };
    for (size_t i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr dyn, str;
        if (!section(i, dyn) || dyn.sh_type != SHT_DYNAMIC || !section(dyn.sh_link, str))
            continue;
        for (size_t k = 0; (k + 1) * sizeof(Elf64_Dyn) <= dyn.sh_size; ++k) {
            Elf64_Dyn d;
            std::memcpy(&d, b.data() + dyn.sh_offset + k * sizeof d, sizeof d);
            if (d.d_tag != DT_RPATH && d.d_tag != DT_RUNPATH)
                continue;
            if (d.d_un.d_val >= str.sh_size)
                return false;
            std::string list(b.data() + str.sh_offset + d.d_un.d_val);
            size_t from = 0;
            for (;;) {
                const size_t colon = list.find(':', from);
                entries.push_back(list.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
                if (colon == std::string::npos)
                    break;
                from = colon + 1;
            }
        }
    }
    return true;
}

TEST(StagedTree, SearchesItsOwnFoldersOnly)
{
    namespace fs = std::filesystem;
    const fs::path stage = zvtest::stageDir();
    ASSERT_TRUE(fs::is_regular_file(stage / "zvdesk")) << stage;
    int elves = 0;
    for (const auto& e : fs::recursive_directory_iterator(stage)) {
        if (!e.is_regular_file() || e.is_symlink())
            continue;
        std::vector<std::string> entries;
        if (!searchPaths(e.path().string(), entries))
            continue;
        ++elves;
        for (const std::string& entry : entries)
            EXPECT_EQ(entry.rfind("$ORIGIN", 0), 0u) << e.path() << " searches " << entry;
    }
    // The program and its libraries: the camera and media ones, the SDK, the
    // image, picture, PDF and capture-key libraries.
    EXPECT_GE(elves, 11);
}

}  // namespace
