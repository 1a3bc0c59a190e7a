#pragma once
// WebKit's automation mode, for the end-to-end test build only: WebKitWebDriver
// starts the program with --automation and drives the existing view of `main`.
typedef struct _WebKitWebContext WebKitWebContext;

namespace host {

class App;

void set_automation_enabled(bool on);
bool automation_enabled();

// Allows automation on the context and hands the driver's session the view of `main`.
void enable_automation(App& app, WebKitWebContext* context);

}  // namespace host
