/*
 * Keeps readers in slots numbered as the plug-in numbers them; a slot left null is tried again on
 * the next Get.
 */
#include "tool/host/ReaderSet.h"

ReaderSet::~ReaderSet() {
    for (BitmapReader* reader : readers_) {
        if (reader != nullptr) reader->Release();
    }
}

BitmapReader* ReaderSet::Get(int index) {
    if (index < 0) return nullptr;
    if (static_cast<size_t>(index) >= readers_.size()) readers_.resize(static_cast<size_t>(index) + 1, nullptr);
    if (readers_[index] == nullptr) readers_[index] = plugin_.NewReader(index);
    return readers_[index];
}
