#pragma once

#include <string>

#include "tool/stored/FileBytes.h"
#include "tool/stored/StoredImage.h"

// The format whose signature the bytes open with ("BMP", "PCX", "PNG"), or
// "TGA" for a file with a TGA 2 footer or a plausible TGA header; empty for
// none of these.
std::string SignatureFormat(const FileBytes& bytes);
// False only when a signature rules `format` out: TGA has none of its own,
// so any file that carries no other format's signature could be one.
bool CouldBe(const std::string& format, const FileBytes& bytes);
// The header read as `format`'s ("BMP", "TGA", "PCX", "PNG"). BMP, TGA
// and PCX are read by the plug-in's header readers, which need every byte:
// of a file not read whole only the format is told.
StoredImage ReadStoredImage(const std::string& format, const FileBytes& bytes);
