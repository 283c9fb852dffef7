#pragma once

// The address behind the page's "iPlug2" link in the About dialog: the page's only link. The
// page build writes it into the document, and the platform web views open it (and only it) in
// the system browser.
inline constexpr char kAboutLinkUrl[] = "https://iplug2.github.io/";
