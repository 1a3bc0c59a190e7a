#pragma once
// The `http` plugin: the page's fetch, limited to the URL scope of the access
// list. Commands (arguments as the page sends them):
//   fetch {clientConfig: {method, url, headers: [[name, value], ...], timeoutMs?}}  answers rid
//   fetch_send {rid}          answers {status, statusText, url, headers, rid: body rid}
//   fetch_read_body {rid}     answers {text}, then frees the body
//   fetch_cancel {rid}        aborts the request; fetch_send then fails with "request cancelled"
//   fetch_cancel_body {rid}   frees the body unread
// Requests and unread bodies held at once are bounded (kMaxHeldTransfers); a page
// that loads anew frees what the one before held. Sends run on network_tasks().
// The scope of each command is the union of the scopes its grants name; with the
// plugin setting scopeRedirects every redirect hop is checked against it too.
#include <string>

#include "host/app.h"
#include "host/plugins/http_client.h"

namespace host {

// The scope the access list grants to the command "plugin:http|COMMAND".
[[nodiscard]] Scope http_command_scope(const AppContext& ctx, const std::string& command);

Plugin http_plugin();
Plugin http_plugin(HttpOptions options);

}  // namespace host
