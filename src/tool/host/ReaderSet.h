#pragma once

#include <vector>

#include "plugin/ImageReader.h"
#include "tool/host/Plugin.h"

// One reader per format, created on first use, for one thread.
class ReaderSet {
public:
    explicit ReaderSet(const Plugin& plugin) : plugin_(plugin) {}
    ReaderSet(const ReaderSet&) = delete;
    ReaderSet& operator=(const ReaderSet&) = delete;
    ~ReaderSet();
    BitmapReader* Get(int index);

private:
    const Plugin& plugin_;
    std::vector<BitmapReader*> readers_;
};
