#pragma once

#include <string>

#include "plugin/ImageReader.h"

// The plug-in as any host sees it: a library opened at run time and its
// three exported entry points.
class Plugin {
public:
    Plugin() = default;
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;
    ~Plugin();

    // Opens `path`, or when it is empty the plug-in beside this program.
    // On failure returns false and sets `error`.
    bool Open(const std::string& path, std::string& error);

    const std::string& Path() const { return path_; }
    int DescriptorCount() const { return count_(); }
    const PluginDescriptor* Descriptor(int index) const { return info_(index); }
    BitmapReader* NewReader(int index) const { return reader_(index); }

private:
    void* handle_ = nullptr;
    std::string path_;
    PJGetPluginInfoCountFn count_ = nullptr;
    PJGetPluginInfoFn info_ = nullptr;
    PJGetReaderFn reader_ = nullptr;
};

// The plug-in's file name on this platform.
const char* PluginFileName();
