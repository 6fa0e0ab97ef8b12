/*
 * Keeps credentials in the Secret Service through libsecret's synchronous password calls. Each
 * item is found by its service and account attributes under one fixed schema, and lookup, store
 * and clear all use that schema. Failures report the GError's message, or a fixed text when there
 * is none. Looked-up passwords are held in a unique_ptr whose deleter calls secret_password_free,
 * and they are checked for UTF-8 before being copied into a std::string.
 */
#include "platform/linux/credential_store.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "platform/linux/handles.hpp"

namespace quillet::auth {

namespace {

const SecretSchema* credential_schema()
{
    // A function-local static gives every call the same schema object. The entry with a null name
    // ends the attribute list, and the two names must match the attribute names passed in each
    // call.
    static const SecretSchema schema = {
        "com.quillet.time.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

using owned_error = platform::linux_backend::gerror_ptr;

// Wipes the secret's memory before freeing it.
struct password_deleter {
    void operator()(gchar* password) const { secret_password_free(password); }
};

std::string error_text(const GError* error, const char* fallback)
{
    return error && error->message ? std::string(error->message) : std::string(fallback);
}

class secret_service_store final : public platform::credential_store {
private:
    result<std::optional<std::string>> get_impl(const std::string& service, const std::string& account) override
    {
        GError* raw_error = nullptr;
        // Attributes go in as name/value varargs ending in nullptr. Lookup returns null both on
        // error and when nothing matches, so the error is checked first.
        std::unique_ptr<gchar, password_deleter> password(secret_password_lookup_sync(
            credential_schema(), nullptr, &raw_error, "service", service.c_str(), "account", account.c_str(), nullptr));
        owned_error error(raw_error);
        if (error) {
            return make_error(error_text(error.get(), "Platform secure storage failure"));
        }
        // No item and no error means the entry does not exist, which get reports as an empty
        // optional.
        if (!password) {
            return std::optional<std::string>{};
        }
        // A length of -1 checks up to the first NUL, which is the extent of what gets copied out
        // below.
        if (!g_utf8_validate(password.get(), -1, nullptr)) {
            return make_error("Data is not UTF-8 encoded");
        }
        return std::optional<std::string>(password.get());
    }

    status set_impl(const std::string& service, const std::string& account, const std::string& secret) override
    {
        // The secret is passed on as a C string, so an embedded NUL would silently cut it.
        // Rejecting it keeps the stored value equal to the given one.
        if (secret.find('\0') != std::string::npos) {
            return make_error("the secret contains a NUL character, which the store cannot keep");
        }
        if (!g_utf8_validate(secret.data(), static_cast<gssize>(secret.size()), nullptr)) {
            return make_error("Data is not UTF-8 encoded");
        }
        // The label is only the display name of the item; lookups match on the attributes alone.
        const std::string label = "Quillet Time: " + account;
        GError* raw_error = nullptr;
        const gboolean stored = secret_password_store_sync(
            credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &raw_error,
            "service", service.c_str(), "account", account.c_str(), nullptr);
        owned_error error(raw_error);
        // Either a FALSE return or a set error counts as failure. Without a message, the fixed
        // text is reported.
        if (!stored || error) {
            return make_error(error_text(error.get(), "Platform secure storage failure"));
        }
        return ok();
    }

    status remove_impl(const std::string& service, const std::string& account) override
    {
        GError* raw_error = nullptr;
        // FALSE without an error means there was nothing to remove, which counts as success.
        secret_password_clear_sync(credential_schema(), nullptr, &raw_error, "service", service.c_str(), "account",
                                   account.c_str(), nullptr);
        owned_error error(raw_error);
        if (error) {
            return make_error(error_text(error.get(), "Platform secure storage failure"));
        }
        return ok();
    }
};

} // namespace

std::unique_ptr<platform::credential_store> make_secret_service_store()
{
    return std::make_unique<secret_service_store>();
}

} // namespace quillet::auth
