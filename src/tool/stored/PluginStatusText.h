#pragma once

#include <string>

// What a reader's result means, for people. `format` is the short name of
// the format involved ("BMP").
std::string DecodeStatusText(int status, const std::string& format);
std::string EncodeResultText(int result, const std::string& format);
