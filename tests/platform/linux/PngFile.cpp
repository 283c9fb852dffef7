/*
 * Writes an RGB pixel buffer as a PNG file. Each row gets a leading filter byte, all rows are
 * zlib-compressed into one IDAT chunk, and Chunk frames each chunk with a big-endian length and a
 * CRC. Returns false on a bad size, a failed compression or a failed write.
 */
#include "PngFile.h"

#include <fstream>
#include <zlib.h>

namespace
{
void PutU32(std::string& out, uint32_t value)
{
  // Most significant byte first, so 640 becomes 00 00 02 80.
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void Chunk(std::string& out, const char* type, const std::string& data)
{
  PutU32(out, static_cast<uint32_t>(data.size()));
  // The CRC covers the type and the data, not the length.
  const std::string body = std::string(type, 4) + data;
  out += body;
  PutU32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}
} // namespace

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb)
{
  // The row copies below read exactly this many bytes; a 2x2 image needs 12.
  if (width <= 0 || height <= 0 || rgb.size() != static_cast<size_t>(width) * height * 3)
    return false;
  std::string raw;
  for (int y = 0; y < height; ++y)
  {
    raw.push_back(0); // no filter
    raw.append(reinterpret_cast<const char*>(rgb.data()) + static_cast<size_t>(y) * width * 3,
               static_cast<size_t>(width) * 3);
  }
  // This is the worst case. compress lowers packedSize to the real length, which the resize then
  // keeps.
  uLongf packedSize = compressBound(raw.size());
  std::string packed(packedSize, '\0');
  if (compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
               raw.size()) != Z_OK)
    return false;
  packed.resize(packedSize);

  std::string header;
  PutU32(header, static_cast<uint32_t>(width));
  PutU32(header, static_cast<uint32_t>(height));
  header += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB
  std::string file = "\x89PNG\r\n\x1a\n";
  Chunk(file, "IHDR", header);
  Chunk(file, "IDAT", packed);
  Chunk(file, "IEND", "");
  std::ofstream out(path, std::ios::binary);
  out.write(file.data(), static_cast<std::streamsize>(file.size()));
  return static_cast<bool>(out);
}
