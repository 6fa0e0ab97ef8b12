#pragma once

#include "platform/linux/file_descriptor.hpp"

#include <glib-object.h>

#include <memory>

// Owners for the file descriptors and GLib objects the Linux backend holds, so every exit
// path releases them. The descriptor owner lives apart, free of GLib, for the POSIX pieces
// that every Linux tree builds.
namespace quillet::platform::linux_backend {

struct gobject_unref {
    void operator()(gpointer object) const
    {
        if (object != nullptr) {
            g_object_unref(object);
        }
    }
};
// A reference to a GObject (or any type derived from it).
template <typename T>
using gobject_ptr = std::unique_ptr<T, gobject_unref>;

struct gvariant_unref {
    void operator()(GVariant* variant) const
    {
        if (variant != nullptr) {
            g_variant_unref(variant);
        }
    }
};
using gvariant_ptr = std::unique_ptr<GVariant, gvariant_unref>;

struct gerror_free {
    void operator()(GError* error) const
    {
        if (error != nullptr) {
            g_error_free(error);
        }
    }
};
using gerror_ptr = std::unique_ptr<GError, gerror_free>;

struct gchar_free {
    void operator()(gchar* text) const { g_free(text); }
};
// A string GLib allocated and the caller frees with g_free.
using gchar_ptr = std::unique_ptr<gchar, gchar_free>;

} // namespace quillet::platform::linux_backend
