#pragma once

#include <cstdint>

#include "tool/stored/FileBytes.h"
#include "tool/stored/StoredImage.h"

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// What a PNG's header and the chunks before its pixels say, as far as the
// view reaches. PNG has no header reader in the plug-in: the tool reads it.
StoredImage StoredPng(const FileBytes& bytes);
