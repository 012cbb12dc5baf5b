/*
 * Finds a colour's nearest palette entry by scanning the guess's presorted neighbours until they
 * lie too far off to win; keys keep the index in their low 8 bits, so a palette holds at most 256
 * entries.
 */
#include "pixels/quantizer/NearestEntry.h"

#include <algorithm>

namespace pixels::quantizer {

NearestEntry::NearestEntry(const std::vector<Rgb>& palette) : entries_(palette) {
    const size_t n = entries_.size();
    order_.reserve(n * (n - 1));
    for (size_t a = 0; a < n; ++a) {
        for (size_t b = 0; b < n; ++b) {
            if (b != a)
                order_.push_back(static_cast<uint32_t>(SquaredDistance(entries_[a], entries_[b])) << 8 |
                                 static_cast<uint32_t>(b));
        }
        std::sort(order_.end() - static_cast<ptrdiff_t>(n - 1), order_.end());
    }
}

uint8_t NearestEntry::Nearest(const Rgb& colour, int guess) const {
    const size_t n = entries_.size();
    const int own = SquaredDistance(colour, entries_[static_cast<size_t>(guess)]);
    // Twice the distance is four times its square: with own 100 the limit is 400, and an entry
    // exactly 20 from the guess can still tie at 10 from the colour.
    const uint32_t limit = 4 * static_cast<uint32_t>(own);
    uint32_t best = static_cast<uint32_t>(own) << 8 | static_cast<uint32_t>(guess);
    const uint32_t* row = order_.data() + static_cast<size_t>(guess) * (n - 1);
    for (size_t k = 0; k + 1 < n && row[k] >> 8 <= limit; ++k) {
        const uint32_t j = row[k] & 0xFF;
        best = std::min(best, static_cast<uint32_t>(SquaredDistance(colour, entries_[j])) << 8 | j);
    }
    return static_cast<uint8_t>(best & 0xFF);
}

}  // namespace pixels::quantizer
