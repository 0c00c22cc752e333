#include "app/platform/media_library.h"

#include "app/platform/media_api.h"

#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>
#include <string>
#include <vector>

namespace kestro::platform {
namespace {

// The libraries the loaded application library names as its own needs (its DT_NEEDED entries).
std::vector<std::string> neededByApplicationLibrary() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&mediaLibrary), &info) == 0 || !info.dli_fname) return {};
    struct Search {
        std::string file;
        std::vector<std::string> needed;
    } search{info.dli_fname, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* object, size_t, void* data) {
            auto* search = static_cast<Search*>(data);
            if (!object->dlpi_name || search->file != object->dlpi_name) return 0;
            for (int i = 0; i < object->dlpi_phnum; ++i) {
                const ElfW(Phdr)& header = object->dlpi_phdr[i];
                if (header.p_type != PT_DYNAMIC) continue;
                const auto* entry =
                    reinterpret_cast<const ElfW(Dyn)*>(object->dlpi_addr + header.p_vaddr);
                const char* strings = nullptr;
                for (const auto* e = entry; e->d_tag != DT_NULL; ++e) {
                    if (e->d_tag == DT_STRTAB)
                        strings = reinterpret_cast<const char*>(e->d_un.d_ptr);
                }
                // The loader has usually moved the address to where the object sits; not always.
                if (strings && reinterpret_cast<ElfW(Addr)>(strings) < object->dlpi_addr)
                    strings += object->dlpi_addr;
                for (const auto* e = entry; strings && e->d_tag != DT_NULL; ++e) {
                    if (e->d_tag == DT_NEEDED) search->needed.emplace_back(strings + e->d_un.d_val);
                }
            }
            return 1;
        },
        &search);
    return search.needed;
}

TEST(MediaModule, TheApplicationLibraryLeavesQtMultimediaToTheModule) {
    const auto needed = neededByApplicationLibrary();
    ASSERT_FALSE(needed.empty()) << "the application library's needs were not found";
    for (const std::string& library : needed) {
        EXPECT_EQ(library.find("Multimedia"), std::string::npos) << library;
    }
    // The module is built beside the library and is the version the library expects.
    const KestroMediaApi* face = mediaLibrary();
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->version, kKestroMediaApiVersion);
}

}  // namespace
}  // namespace kestro::platform
