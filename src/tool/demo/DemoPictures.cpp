/*
 * Computes the demo's built-in test pictures pixel by pixel, so the demo needs no input files and
 * gets the same pictures on every run. Each painter starts from a blank opaque canvas and
 * overwrites every pixel of it. The pictures differ in what they ask of a format: smooth ramps,
 * flat areas, varying alpha, and noise in rows of an awkward length.
 */
#include "tool/demo/DemoPictures.h"

#include <cmath>
#include <cstdint>

namespace {

// Four bytes per pixel whether or not the picture has alpha; the flag just says if the fourth one
// counts.
Rgba Blank(int width, int height, bool alpha) {
    Rgba picture;
    picture.width = width;
    picture.height = height;
    picture.alpha = alpha;
    picture.bytes.assign(static_cast<size_t>(width) * height * 4, 255);
    return picture;
}

// No bounds check: x and y must lie inside the picture.
void Put(Rgba& picture, int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    uint8_t* p = &picture.bytes[(static_cast<size_t>(y) * picture.width + x) * 4];
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

Rgba Gradient() {
    Rgba picture = Blank(256, 96, false);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            // The width of 256 lets x serve directly as a channel value. Dividing by height - 1
            // makes the last row reach 255: 95 * 255 / 95.
            Put(picture, x, y, static_cast<uint8_t>(x), static_cast<uint8_t>(y * 255 / (picture.height - 1)),
                static_cast<uint8_t>(255 - x));
        }
    }
    return picture;
}

// Six flat colours: sky, ground, a sun, a house and its door and window.
Rgba Drawing() {
    struct Colour {
        uint8_t r, g, b;
    };
    const Colour sky{120, 180, 240}, grass{40, 150, 60}, sun{250, 210, 40}, wall{200, 70, 50}, door{90, 50, 20},
        window{250, 250, 250};
    Rgba picture = Blank(160, 120, false);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            // Painted back to front: each later test that matches replaces the colour, so door and
            // window must come after the wall.
            Colour c = y < 85 ? sky : grass;
            const int dx = x - 128, dy = y - 26;
            if (dx * dx + dy * dy <= 15 * 15) c = sun;
            if (x >= 30 && x < 90 && y >= 50 && y < 95) c = wall;
            // The gable, widening downwards: at y = 25 just x = 60 matches, at y = 49 the half
            // width is 24 * 30 / 25 = 28, and the wall starts on the next row.
            if (x >= 30 && x < 90 && y >= 25 && y < 50 && std::abs(x - 60) <= (y - 25) * 30 / 25) c = wall;
            if (x >= 52 && x < 66 && y >= 70 && y < 95) c = door;
            if (x >= 72 && x < 84 && y >= 58 && y < 70) c = window;
            Put(picture, x, y, c.r, c.g, c.b);
        }
    }
    return picture;
}

// A colour wheel whose alpha falls off towards the rim.
Rgba Alpha() {
    Rgba picture = Blank(128, 128, true);
    const double pi = 3.14159265358979323846;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            // The centre of 128 pixels lies between numbers 63 and 64.
            const double dx = x - 63.5, dy = y - 63.5;
            const double radius = std::sqrt(dx * dx + dy * dy) / 64.0;
            const double angle = std::atan2(dy, dx);
            // The cosine spans -1 to 1, so the result stays within 0 to 255.
            auto channel = [&](double phase) { return static_cast<uint8_t>(127.5 + 127.5 * std::cos(angle + phase)); };
            // Half way out, alpha is 255 * 0.75 = 191 after truncation. The corners lie beyond
            // radius 1 and would go negative without the test.
            const double alpha = radius >= 1.0 ? 0.0 : 255.0 * (1.0 - radius * radius);
            Put(picture, x, y, channel(0), channel(2 * pi / 3), channel(4 * pi / 3), static_cast<uint8_t>(alpha));
        }
    }
    return picture;
}

// 37 pixels wide: 111 bytes of BGR, so every row ends in padding.
Rgba OddWidth() {
    Rgba picture = Blank(37, 23, false);
    // A fixed seed and unsigned wrap-around make the noise repeatable.
    uint32_t state = 12345;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            state = state * 1103515245u + 12345u;
            const bool light = ((x / 4) + (y / 4)) % 2 == 0;
            const uint8_t noise = static_cast<uint8_t>((state >> 16) & 31);
            // Each sum fits a byte: at most 200 + 31 = 231, 36 * 6 = 216 and 22 * 11 = 242.
            Put(picture, x, y, static_cast<uint8_t>((light ? 200 : 40) + noise), static_cast<uint8_t>(x * 6),
                static_cast<uint8_t>(y * 11));
        }
    }
    return picture;
}

}  // namespace

// The names become file names and table labels, so they must differ. The last value is the row
// alignment handed to ImageFromRgba.
std::vector<DemoPicture> DrawDemoPictures() {
    return {
        {"gradient", Gradient(), 1},
        {"drawing", Drawing(), 1},
        {"alpha", Alpha(), 1},
        {"odd-width", OddWidth(), 4},
    };
}
