#pragma once
// The optional cursor watcher: samples the cursor every 100 ms and only logs.
namespace hol_vane_lib::cursor_watch {

// Starts the watcher when cursor-watch.flag lies beside the executable; otherwise only logs.
void start_cursor_watch();

}  // namespace hol_vane_lib::cursor_watch
