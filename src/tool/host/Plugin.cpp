/*
 * Loads the plug-in library at run time and looks up its three entry points by name. Small helpers
 * hide the Windows and POSIX loader calls behind one untyped handle, which Open fills and the
 * destructor closes. Open must have returned true before the descriptor and reader calls are used,
 * since they go through the function pointers unchecked.
 */
#include "tool/host/Plugin.h"

#include <filesystem>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#if !defined(IMAGEREADER_INSTALL_LIBDIR)
#define IMAGEREADER_INSTALL_LIBDIR "lib"
#endif

namespace {

std::filesystem::path ProgramDir() {
#if defined(_WIN32)
    wchar_t buffer[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return std::filesystem::path(std::wstring(buffer, n)).parent_path();
#else
    std::error_code ec;
    // The link names the running executable; with the error_code overload a failed read gives an
    // empty path instead of an exception.
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
#endif
}

void* OpenLibrary(const std::string& path) {
#if defined(_WIN32)
    return reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
#else
    // RTLD_NOW makes unresolved symbols fail here and not at a later call; RTLD_LOCAL keeps the
    // plug-in's symbols from resolving those of libraries loaded later.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

void* Symbol(void* handle, const char* name) {
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
    return dlsym(handle, name);
#endif
}

std::string LastError() {
#if defined(_WIN32)
    return "error " + std::to_string(GetLastError());
#else
    const char* message = dlerror();
    return message ? message : "unknown error";
#endif
}

}  // namespace

const char* PluginFileName() {
#if defined(_WIN32)
    return "ImageReader.dll";
#else
    return "libImageReader.so";
#endif
}

Plugin::~Plugin() {
    if (handle_ == nullptr) return;
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
}

bool Plugin::Open(const std::string& path, std::string& error) {
    std::vector<std::string> candidates;
    if (!path.empty()) {
        candidates.push_back(path);
    } else {
        const std::filesystem::path dir = ProgramDir();
        candidates.push_back((dir / PluginFileName()).string());
        // The installed layout: a program in /opt/x/bin looks in /opt/x/lib when the directory
        // macro is "lib".
        candidates.push_back((dir.parent_path() / IMAGEREADER_INSTALL_LIBDIR / PluginFileName()).string());
    }
    error.clear();
    for (const std::string& candidate : candidates) {
        handle_ = OpenLibrary(candidate);
        if (handle_ != nullptr) {
            path_ = candidate;
            break;
        }
        // Read straight after the failed open, before another loader call can replace the message.
        error += (error.empty() ? "" : "; ") + LastError();
    }
    if (handle_ == nullptr) return false;
    count_ = reinterpret_cast<PJGetPluginInfoCountFn>(Symbol(handle_, "PJGetPluginInfoCount"));
    info_ = reinterpret_cast<PJGetPluginInfoFn>(Symbol(handle_, "PJGetPluginInfo"));
    reader_ = reinterpret_cast<PJGetReaderFn>(Symbol(handle_, "PJGetReader"));
    if (count_ == nullptr || info_ == nullptr || reader_ == nullptr) {
        error = path_ + ": not an image plug-in (a PJ entry point is missing)";
        return false;
    }
    return true;
}
