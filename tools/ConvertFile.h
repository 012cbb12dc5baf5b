#pragma once

#include <string>

#include "tools/Catalogue.h"
#include "tools/SaveOptions.h"

// Loads `in` ("-": standard input), converts it for `target` and writes
// `out` ("-": standard output). `detail` then says what became of it ("BMP
// 7x5 24-bit -> TGA (...), 140 bytes"); on failure `error` names the file
// and the cause. A file whose data ends before its image does converts with
// `warning` naming the row, or under `strict` fails with that cause.
bool ConvertFile(const Catalogue& catalogue, ReaderSet& readers, const std::string& in, const std::string& out,
                 const Target& target, bool force, bool strict, std::string& detail, std::string& warning,
                 std::string& error);
