#pragma once

#include <string>

std::string Lower(const std::string& text);
std::string ExtensionOf(const std::string& path);  // lower case, no point
