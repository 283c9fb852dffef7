#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A text handed from the plug-in to its helper in a memory file that nobody can change once
// it is made (sealed against writing, growing and shrinking): the plug-in sends its
// descriptor instead of the bytes, so that handing over a large page never waits for the
// helper to read it.
namespace SealedFile
{
// A new sealed memory file holding `text`, close-on-exec; -1 when the system offers none.
int Create(std::string_view text);
// The whole text of a memory file sealed as Create seals it, of at most maxBytes; false (and
// `text` untouched) for any other descriptor. The descriptor stays open.
bool Read(int fd, std::size_t maxBytes, std::string& text);
} // namespace SealedFile
