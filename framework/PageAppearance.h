#pragma once

#include <cstdint>

// How the editor page looks before it has painted: the colour scheme its preferences give
// and the ground colour of each scheme. A web view that can show a colour until the page
// draws shows the ground of the scheme in use, and tells the page its scheme before the
// page's first paint, so that the editor appears once, in the right colours.
struct PageAppearance
{
  enum class Scheme
  {
    kSystem, // the desktop's light or dark appearance decides
    kLight,
    kDark,
  };
  Scheme scheme = Scheme::kSystem;
  uint32_t lightGround = 0xFFFFFF; // 0xRRGGBB
  uint32_t darkGround = 0x000000;
};
