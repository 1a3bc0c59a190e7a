#pragma once
// Owners of GLib's plain handles (not GObjects: those go in GObjectPtr).
#include <glib.h>

#include "base/handle.h"

namespace base {

using GErrorHandle = Handle<GError, g_error_free>;
using GVariantHandle = Handle<GVariant, g_variant_unref>;
using GCharHandle = Handle<gchar, g_free>;  // a string GLib handed over
using GBytesHandle = Handle<GBytes, g_bytes_unref>;
using GSourceHandle = Handle<GSource, g_source_unref>;

}  // namespace base
