/*
 * Writes text as JSON strings and reads one flat JSON object back, so that names which are not
 * UTF-8 survive the round trip. On the way out, Utf8SequenceAt decides which bytes may stand as
 * they are, and a name that fails it also gets a hex twin under a `_bytes` key. On the way in, a
 * JsonCursor walks the line once, and ParseFlatJsonObject then puts the bytes from each hex twin
 * in place of the shown form. The cursor's position is the only state, and it lasts for one parse.
 */
#include "tool/stored/Json.h"

#include <cstdint>
#include <cstdio>

namespace {

// The length of the well-formed UTF-8 sequence at `at`, or 0.
size_t Utf8SequenceAt(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    size_t length = 0;
    uint32_t lowest = 0;
    // C0 and C1 could only start overlong forms, F5 and up only code points past U+10FFFF, and 80
    // to BF are continuation bytes, so these leads all end in the 0 below.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, lowest = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    // Keeps the lead byte's payload bits: the mask is 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. C3
    // A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
    uint32_t code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    // Overlong forms, UTF-16 surrogates and code points past U+10FFFF.
    if (code < lowest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    return length;
}

void AppendUtf8(uint32_t code, std::string& out) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Turns "6166ff" into the bytes 61 66 FF. An odd length fails before `bytes` is touched; a bad
// digit fails with the bytes ahead of it already stored.
bool FromHex(const std::string& hex, std::string& bytes) {
    if (hex.size() % 2 != 0) return false;
    bytes.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(high << 4 | low);
    }
    return true;
}

// Reads JSON text left to right; each step returns false at the first fault.
class JsonCursor {
public:
    explicit JsonCursor(const std::string& text) : text_(text) {}
    // Skips a carriage return, which a CRLF line ending leaves behind, but not a line feed: the
    // text must come without one.
    void SkipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r')) ++at_;
    }
    // Moves past `c` only on a match, so after a failed Take another character can be tried at the
    // same place, as ParseFlatJsonObject does with '}' and then ','.
    bool Take(char c) {
        SkipSpace();
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    bool AtEnd() {
        SkipSpace();
        return at_ == text_.size();
    }
    bool String(std::string& out);
    // A number, true, false or null, as its text.
    bool Literal(std::string& out) {
        SkipSpace();
        const size_t start = at_;
        while (at_ < text_.size() && std::string("+-.0123456789eEtrufalsn").find(text_[at_]) != std::string::npos)
            ++at_;
        out = text_.substr(start, at_ - start);
        return !out.empty();
    }
    bool Peek(char c) {
        SkipSpace();
        return at_ < text_.size() && text_[at_] == c;
    }

private:
    bool Escape(std::string& out);
    const std::string& text_;
    size_t at_ = 0;
};

bool JsonCursor::Escape(std::string& out) {
    if (at_ >= text_.size()) return false;
    const char c = text_[at_++];
    // The two strings run in parallel: the letter at one index of `plain` stands for the character
    // at the same index of `meaning`, so an addition must go into both.
    const std::string plain = "\"\\/bfnrt", meaning = "\"\\/\b\f\n\r\t";
    if (plain.find(c) != std::string::npos) {
        out += meaning[plain.find(c)];
        return true;
    }
    if (c != 'u' || at_ + 4 > text_.size()) return false;
    uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = HexDigit(text_[at_++]);
        if (digit < 0) return false;
        code = code << 4 | static_cast<uint32_t>(digit);
    }
    // A surrogate pair stands for one code point.
    if (code >= 0xD800 && code <= 0xDBFF && text_.compare(at_, 2, "\\u") == 0) {
        at_ += 2;
        uint32_t low = 0;
        for (int i = 0; i < 4 && at_ < text_.size(); ++i) {
            const int digit = HexDigit(text_[at_++]);
            if (digit < 0) return false;
            low = low << 4 | static_cast<uint32_t>(digit);
        }
        if (low < 0xDC00 || low > 0xDFFF) return false;
        // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    AppendUtf8(code, out);
    return true;
}

bool JsonCursor::String(std::string& out) {
    if (!Take('"')) return false;
    out.clear();
    while (at_ < text_.size()) {
        const char c = text_[at_++];
        if (c == '"') return true;
        if (c != '\\') {
            out += c;
        } else if (!Escape(out)) {
            return false;
        }
    }
    return false;
}

}  // namespace

bool IsUtf8(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        const size_t length = Utf8SequenceAt(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        const size_t length = Utf8SequenceAt(text, at);
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (length == 0) {
            // One U+FFFD for each bad byte, then a fresh try at the next byte, so a valid sequence
            // right after a broken one survives.
            out += "\xEF\xBF\xBD";  // U+FFFD
            ++at;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof(escape), "\\u%04x", c);
            out += escape;
        } else {
            out.append(text, at, length);
        }
        at += length;
    }
    return out + "\"";
}

// `key` goes in unescaped, so it must hold no quote, backslash or control character.
std::string JsonNameField(const std::string& key, const std::string& text) {
    std::string out = "\"" + key + "\": " + JsonString(text);
    if (IsUtf8(text)) return out;
    static const char* const kDigits = "0123456789abcdef";
    std::string hex;
    for (const char c : text) {
        hex += kDigits[static_cast<unsigned char>(c) >> 4];
        hex += kDigits[static_cast<unsigned char>(c) & 15];
    }
    return out + ", \"" + key + "_bytes\": \"" + hex + "\"";
}

// Fills `members` as it goes, so after false it may hold part of the line. A repeated key keeps
// its last value; a nested object or array fails, since Literal finds no character it accepts.
bool ParseFlatJsonObject(const std::string& line, std::map<std::string, std::string>& members) {
    members.clear();
    JsonCursor cursor(line);
    if (!cursor.Take('{')) return false;
    bool first = true;
    while (!cursor.Take('}')) {
        if (!first && !cursor.Take(',')) return false;
        first = false;
        std::string key, value;
        if (!cursor.String(key) || !cursor.Take(':')) return false;
        if (!(cursor.Peek('"') ? cursor.String(value) : cursor.Literal(value))) return false;
        members[key] = value;
    }
    if (!cursor.AtEnd()) return false;
    // The bytes of a name that is not UTF-8 replace its shown form.
    for (auto it = members.begin(); it != members.end(); ++it) {
        const std::string suffix = "_bytes";
        const std::string& k = it->first;
        if (k.size() <= suffix.size() || k.compare(k.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
        std::string bytes;
        if (!FromHex(it->second, bytes)) return false;
        // Insertion into a std::map leaves iterators and references valid, so `it` and `k` still
        // hold. The shortened key sorts before its `_bytes` key, so the loop does not come to it
        // afterwards.
        members[k.substr(0, k.size() - suffix.size())] = bytes;
    }
    return true;
}
