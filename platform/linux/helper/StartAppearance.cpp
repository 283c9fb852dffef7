#include "platform/linux/helper/StartAppearance.h"

#include <cstdio>
#include <string_view>

namespace
{
bool EndsWith(std::string_view text, std::string_view end)
{
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

GdkRGBA Rgba(uint32_t rgb)
{
  return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1.0};
}
} // namespace

namespace StartAppearance
{
bool IsDark(const PageAppearance& appearance)
{
  if (appearance.scheme != PageAppearance::Scheme::kSystem)
    return appearance.scheme == PageAppearance::Scheme::kDark;
  gboolean preferDark = FALSE;
  gchar* theme = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name", &theme,
               nullptr);
  gchar* lower = theme ? g_ascii_strdown(theme, -1) : nullptr;
  const std::string_view name = lower ? lower : "";
  const bool dark = preferDark || EndsWith(name, "-dark") || EndsWith(name, ":dark");
  g_free(lower);
  g_free(theme);
  return dark;
}

void ShowGround(GtkWidget* plug, WebKitWebView* view, uint32_t rgb)
{
  const GdkRGBA colour = Rgba(rgb);
  // Where WebKit has nothing to show yet, and where the page has no background of its own.
  webkit_web_view_set_background_color(view, &colour);
  // GTK's own window background, drawn before the web view draws.
  char css[96];
  std::snprintf(css, sizeof css, "window { background: #%06x; }", static_cast<unsigned>(rgb & 0xFFFFFF));
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(plug), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
  // The X server's fill of a newly exposed window, before GTK draws at all.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (GdkWindow* window = gtk_widget_get_window(plug))
    gdk_window_set_background_rgba(window, &colour);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

std::string PageScript(const PageAppearance& appearance)
{
  const int dark = appearance.scheme == PageAppearance::Scheme::kDark    ? 2
                   : appearance.scheme == PageAppearance::Scheme::kLight ? 1
                                                                         : 0;
  return "window.draveluneStart = {dark: " + std::to_string(dark) + "};";
}
} // namespace StartAppearance
