#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Standard base64 (RFC 4648 alphabet, "=" padding).
std::string Base64Encode(const void* data, std::size_t size);

// Decodes into out (capacity bytes): stops at the first character outside the alphabet
// (so at "=" or the end of the text) or when out is full. Returns the bytes written.
std::size_t Base64Decode(const char* text, std::size_t length, uint8_t* out, std::size_t capacity);
