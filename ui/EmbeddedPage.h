#pragma once

#include <cstddef>
#include <string>

// The editor page, built from ui/web into one self-contained UTF-8 document and compiled
// into the module as standard base64 text (generated source).
extern const char EmbeddedPageBase64[];
// Length of the decoded document in bytes.
extern const std::size_t kEmbeddedPageLength;

// Decodes the embedded page: exactly kEmbeddedPageLength bytes.
std::string DecodeEmbeddedPage();
