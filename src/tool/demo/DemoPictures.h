#pragma once

#include <string>
#include <vector>

#include "tool/host/Image.h"

// Pictures the demo draws itself, each chosen to show something: smooth
// tones (depth loss), few flat colours (palettes and run lengths), alpha,
// and an odd width with padded rows.
struct DemoPicture {
    std::string name;
    Rgba rgba;
    int rowAlign = 1;  // row padding of the image handed to the plug-in
};

std::vector<DemoPicture> DrawDemoPictures();
