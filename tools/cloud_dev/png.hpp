#pragma once

// A minimal PNG writer (8-bit RGB, no interlacing), enough for the sample project's image.

#include <cstdint>
#include <string>
#include <vector>

namespace cloud_dev::png {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

// The PNG file of a width × height image given row by row, top row first.
std::string encode(int width, int height, const std::vector<Rgb>& pixels);

}  // namespace cloud_dev::png
