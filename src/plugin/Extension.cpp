/*
 * Writes a short extension into a cleared four-byte field: ".jpeg" leaves "jpe" and a zero.
 */
#include "plugin/Extension.h"

#include <cstring>

void FillExtension(char (&field)[4], const char* text) {
    std::memset(field, 0, sizeof(field));
    if (text == nullptr) return;
    if (*text == '.') ++text;
    for (int i = 0; i < 3 && text[i] != '\0'; ++i) field[i] = text[i];
}
