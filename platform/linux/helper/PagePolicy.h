#pragma once

#include <string>

// What the helper lets the page do beyond showing itself: its own HTML load once per load,
// new windows only for the allow-listed https address (opened by the desktop's URL opener),
// nothing else.
class PagePolicy
{
public:
  // The helper is about to load its HTML text.
  void ExpectOwnLoad() { mOwnLoadPending = true; }
  // A navigation of the main frame (or of any frame): only the expected own load passes,
  // once.
  bool AllowNavigation(const std::string& uri);
  // The load has started; a later navigation is no longer the own load.
  void LoadStarted() { mOwnLoadPending = false; }
  // A request for a new window: true when the URI may open in the system browser.
  static bool OpensInBrowser(const std::string& uri);

private:
  bool mOwnLoadPending = false;
};
