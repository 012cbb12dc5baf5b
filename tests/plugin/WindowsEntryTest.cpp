// The plug-in DLL as a host loads it: by path, its entry points by their
// plain names, the table ready as soon as the load returns, and a clean
// unload that a second load can follow.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "support/TestFiles.h"
#include "plugin/ImageReader.h"

namespace {

template <typename Fn>
Fn EntryPoint(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

std::string CopyIntoFolderWithSpaces() {
    const std::filesystem::path folder = testfiles::ScratchDir() / "host plug ins";
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / "Image Reader.dll";
    std::filesystem::copy_file(IMAGEREADER_PLUGIN_PATH, copy, std::filesystem::copy_options::overwrite_existing);
    return copy.string();
}

TEST(WindowsEntryTest, LoadsUsesAndUnloadsByPath) {
    for (const std::string& path : {std::string(IMAGEREADER_PLUGIN_PATH), CopyIntoFolderWithSpaces()}) {
        SCOPED_TRACE(path);
        // Twice: an unload destroys the table and the next load builds it again.
        for (int round = 0; round < 2; ++round) {
            HMODULE module = LoadLibraryA(path.c_str());
            ASSERT_NE(module, nullptr) << "error " << GetLastError();

            auto count = EntryPoint<PJGetPluginInfoCountFn>(module, "PJGetPluginInfoCount");
            auto info = EntryPoint<PJGetPluginInfoFn>(module, "PJGetPluginInfo");
            auto reader = EntryPoint<PJGetReaderFn>(module, "PJGetReader");
            ASSERT_NE(count, nullptr);
            ASSERT_NE(info, nullptr);
            ASSERT_NE(reader, nullptr);

            EXPECT_EQ(count(), 4);
            const PluginDescriptor* tga = info(1);
            ASSERT_NE(tga, nullptr);
            EXPECT_STREQ(tga->Description.Text(), "Truevision Targa");
            EXPECT_STREQ(tga->Summary.Text(), "Targa");
            EXPECT_STREQ(info(2)->Extension, "Pcx");

            ASSERT_TRUE(FreeLibrary(module));
            wchar_t name[MAX_PATH];
            EXPECT_EQ(GetModuleFileNameW(module, name, MAX_PATH), 0u) << "still loaded after FreeLibrary";
        }
    }
}

}  // namespace
