#pragma once
// What keeps the page to the shell's own content: the content-security policy
// its documents are served with, the load rules of the web view, and the
// top-frame key that marks a call as the top frame's.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace host {

// The policy of every document of the shell's origin `origin`: scripts,
// connections, style sheets, images and fonts from that origin only, inline
// style attributes (the views set them), and nothing else: no inline script,
// no eval, no plugin, no form target, no base address, no framing.
[[nodiscard]] std::string page_content_policy(std::string_view origin);

// Content-blocker rules (WebKit's JSON) that block every load but those of `origin`.
[[nodiscard]] std::string page_load_rules(std::string_view origin);

// Compiles page_load_rules() into the store at `store_dir` and adds them to
// `content`; waits for the compiler on the calling (main) thread.
[[nodiscard]] base::Result<void> install_load_rules(WebKitUserContentManager* content,
                                                    const std::filesystem::path& store_dir, std::string_view origin);

// A fresh random key for one run of the program.
[[nodiscard]] std::string new_frame_key();

// The script run in the top frame only, before the page's own: it makes the
// top frame's bridge send {key, call}, with the key out of the page's reach,
// so that a call without it comes from another frame.
[[nodiscard]] std::string top_frame_script(std::string_view handler, std::string_view key);

}  // namespace host
