/*
 * Decodes the base64 page text into a string sized to kEmbeddedPageLength, then trims it to the
 * bytes the decoder reports written.
 */
#include "ui/EmbeddedPage.h"

#include <cstdint>
#include <cstring>

#include "framework/Base64.h"

std::string DecodeEmbeddedPage()
{
  std::string page(kEmbeddedPageLength, '\0');
  const std::size_t written = Base64Decode(EmbeddedPageBase64, std::strlen(EmbeddedPageBase64),
                                           reinterpret_cast<uint8_t*>(page.data()), page.size());
  page.resize(written);
  return page;
}
