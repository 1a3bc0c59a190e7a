#pragma once
// libcurl, opened on its first use instead of at the program's start; the
// libcurl functions the shell calls are defined in curl_library.cpp and reach
// the library through it.

namespace host::curl_library {

// Opens libcurl on a worker thread, so that the page's first request does not
// wait for it on the main thread.
void preload();

// Whether libcurl is open and initialised; opens it if it is not yet.
bool available();

}  // namespace host::curl_library
