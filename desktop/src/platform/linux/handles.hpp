#pragma once

#include <glib-object.h>
#include <unistd.h>

#include <memory>
#include <utility>

// Owners for the file descriptors and GLib objects the Linux backend holds, so every exit
// path releases them.
namespace quillet::platform::linux_backend {

// A file descriptor, closed on destruction; -1 is "none".
class unique_fd {
public:
    unique_fd() = default;
    explicit unique_fd(int fd) : m_fd(fd) {}
    unique_fd(unique_fd&& other) noexcept : m_fd(other.release()) {}
    unique_fd& operator=(unique_fd&& other) noexcept
    {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;
    ~unique_fd() { reset(); }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

    // Gives up ownership without closing.
    int release() { return std::exchange(m_fd, -1); }

    void reset(int fd = -1)
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

    // Closes now and reports what close(2) said, for writes whose failure shows only there.
    // Returns 0 when nothing was open.
    int close()
    {
        return m_fd >= 0 ? ::close(release()) : 0;
    }

private:
    int m_fd = -1;
};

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
