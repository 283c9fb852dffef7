#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes 8-bit RGB pixels (row after row) as a PNG file; false when it cannot.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);
