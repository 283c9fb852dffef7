#pragma once

#include <string>
#include <vector>

#include <webkit2/webkit2.h>

// WebKit set up for one small page that mostly stands still: no accelerated compositing (a
// GL compositor redrawing whole layers costs a core under software GL and some 100 MB of
// GL buffers and libraries, and gains a static page nothing; the chart's WebGL canvas still
// draws), the smallest cache model, and a memory ceiling above which the web process sheds
// its caches.
namespace LeanWebKit
{
// Before GTK and WebKit start, the environment that WebKit's processes inherit (a value the
// user set wins): without accelerated compositing WebKit's DMA-BUF renderer only costs an EGL
// display (and Mesa's compiler) in the helper; JavaScript runs without the optimising
// compilers.
void PrepareEnvironment();
// The variables PrepareEnvironment set (not those the user had set): a program the helper
// starts for the user, such as the browser, is started without them.
const std::vector<std::string>& VariablesSetForWebKit();
// A web context on the given data manager with the cache model and memory ceiling above.
WebKitWebContext* NewWebContext(WebKitWebsiteDataManager* data);
void ApplySettings(WebKitSettings* settings);
} // namespace LeanWebKit
