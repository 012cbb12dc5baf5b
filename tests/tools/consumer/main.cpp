// Loads the installed plug-in through the installed headers.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "plugin/ImageReader.h"

int main() {
    // RTLD_NOW resolves undefined functions here, so a missing one fails the load and not a later
    // call.
    void* library = dlopen(PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    auto count = reinterpret_cast<PJGetPluginInfoCountFn>(dlsym(library, "PJGetPluginInfoCount"));
    auto getReader = reinterpret_cast<PJGetReaderFn>(dlsym(library, "PJGetReader"));
    // The null tests come first, since count is called in the same condition.
    if (count == nullptr || getReader == nullptr || count() != 4) return 2;
    BitmapReader* reader = getReader(1);
    if (reader == nullptr) return 3;
    // Compared before the release and unload; only the bool is used afterwards.
    const bool ok = std::strcmp(reader->GetOptionText(1), "Boolean:Run Length Encoding") == 0;
    reader->Release();
    dlclose(library);
    std::printf("consumer: %s\n", ok ? "ok" : "unexpected option text");
    return ok ? 0 : 4;
}
