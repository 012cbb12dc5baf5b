#pragma once

#include <map>
#include <string>

// JSON text the tool prints. Strings are always valid UTF-8: a byte that
// is not part of a well-formed sequence becomes U+FFFD.
std::string JsonString(const std::string& text);
bool IsUtf8(const std::string& text);

// `"key": "text"`, and when `text` is not UTF-8, `, "key_bytes": "6166ff"`
// besides: its bytes in hex, since no JSON string can hold them.
std::string JsonNameField(const std::string& key, const std::string& text);

// The string members of one flat JSON object on one line, a "key_bytes"
// member read back into the bytes of "key"; numbers, booleans and null are
// kept as their text. False when `line` is not such an object.
bool ParseFlatJsonObject(const std::string& line, std::map<std::string, std::string>& members);
