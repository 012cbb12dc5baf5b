#pragma once

// Fills a 4-byte extension field: empty for a null text, one leading '.'
// skipped, at most three characters kept, then a zero byte.
void FillExtension(char (&field)[4], const char* text);
