/*
 * Keeps (service, account) secrets as generic credentials in Windows Credential Manager. Every
 * operation first turns the pair into a wide target name through entry_target, which also enforces
 * the target length limit, then makes one Cred* call on it. Win32 error codes are turned into
 * messages by store_error. A missing entry is not an error: get reports an empty optional and
 * remove reports success.
 */
#include "platform/windows/credential_store.hpp"

#include <windows.h>
#include <wincred.h>

#include <memory>

#include "platform/windows/system_error.hpp"
#include "platform/windows/text.hpp"

namespace quillet::platform::windows {
namespace {

// CRED_MAX_CREDENTIAL_BLOB_SIZE since Windows 7 (older headers still say 512).
constexpr std::size_t max_secret_bytes = 5 * 512;

// Lets unique_credential release the buffer CredReadW allocated, on every return path of get_impl.
struct credential_free {
    void operator()(PCREDENTIALW credential) const { CredFree(credential); }
};
using unique_credential = std::unique_ptr<CREDENTIALW, credential_free>;

// ERROR_NO_SUCH_LOGON_SESSION and ERROR_ACCESS_DENIED get the "couldn't access" wording; every
// other code gets the generic failure wording. Both append the system's text for the code.
error store_error(unsigned long code)
{
    // A missing logon session or profile means the store cannot be reached at all.
    if (code == ERROR_NO_SUCH_LOGON_SESSION || code == ERROR_ACCESS_DENIED) {
        return make_error("Couldn't access platform secure storage: " + system_error_text(code));
    }
    return make_error("Platform secure storage failure: " + system_error_text(code));
}

error too_long(const char* attribute, std::size_t limit)
{
    return make_error(std::string("Attribute '") + attribute + "' is longer than platform limit of " +
                      std::to_string(limit) + " chars");
}

// Builds the target name for (service, account), checking the store's length limits.
result<std::wstring> entry_target(const std::string& service, const std::string& account)
{
    // The UTF-8 to wide conversion can fail, so a target that cannot be converted is reported
    // before any length check.
    auto target = to_wide(credential_manager_store::target_name(service, account));
    if (!target) {
        return target.failure();
    }
    // The limit counts wide characters, not UTF-8 bytes, so it is checked after the conversion.
    if (target->size() > CRED_MAX_GENERIC_TARGET_NAME_LENGTH) {
        return too_long("target", CRED_MAX_GENERIC_TARGET_NAME_LENGTH);
    }
    return target;
}

} // namespace

// For example, service "api" and account "user" give "user.api".
std::string credential_manager_store::target_name(const std::string& service, const std::string& account)
{
    // The key first, so the entries read naturally in Credential Manager's list.
    return account + "." + service;
}

result<std::optional<std::string>> credential_manager_store::get_impl(const std::string& service,
                                                                      const std::string& account)
{
    auto target = entry_target(service, account);
    if (!target) {
        return target.failure();
    }
    PCREDENTIALW raw = nullptr;
    // Flags are 0, and only CRED_TYPE_GENERIC entries match, so a credential of another type with
    // the same target is not read.
    if (!CredReadW(target->c_str(), CRED_TYPE_GENERIC, 0, &raw)) {
        const DWORD code = GetLastError();
        // Not found means no secret stored, returned as an empty optional rather than an error.
        if (code == ERROR_NOT_FOUND) {
            return std::optional<std::string>();
        }
        return store_error(code);
    }
    unique_credential credential(raw);
    // The blob is copied byte for byte with its stored size, so no terminator is assumed and
    // embedded zero bytes survive.
    std::string secret(reinterpret_cast<const char*>(credential->CredentialBlob), credential->CredentialBlobSize);
    // Stored as UTF-8 by set_impl; anything else was written by another program.
    if (!to_wide(secret)) {
        return make_error("Data is not UTF-8 encoded");
    }
    return std::optional<std::string>(std::move(secret));
}

status credential_manager_store::set_impl(const std::string& service, const std::string& account,
                                          const std::string& secret)
{
    auto target = entry_target(service, account);
    if (!target) {
        return target.failure();
    }
    auto user = to_wide(account);
    if (!user) {
        return user.failure();
    }
    // Every limit is checked before the write, so an oversized entry fails with a named attribute
    // instead of a Credential Manager error.
    if (user->size() > CRED_MAX_USERNAME_LENGTH) {
        return too_long("user", CRED_MAX_USERNAME_LENGTH);
    }
    if (secret.size() > max_secret_bytes) {
        return too_long("password", max_secret_bytes);
    }
    // Value-initialised so that the comment, attributes and alias are empty.
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    // These pointers refer to locals that outlive CredWriteW. The blob points straight into
    // `secret`, which the call only reads, so the const_cast does not lead to a write.
    credential.TargetName = target->data();
    credential.UserName = user->data();
    credential.CredentialBlobSize = static_cast<DWORD>(secret.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(secret.data()));
    // Kept across sign-outs on this computer, not roamed to other machines.
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    // CredWriteW overwrites an existing credential with the same target and type.
    if (!CredWriteW(&credential, 0)) {
        return store_error(GetLastError());
    }
    return ok();
}

status credential_manager_store::remove_impl(const std::string& service, const std::string& account)
{
    auto target = entry_target(service, account);
    if (!target) {
        return target.failure();
    }
    if (!CredDeleteW(target->c_str(), CRED_TYPE_GENERIC, 0)) {
        const DWORD code = GetLastError();
        // Removing an absent entry succeeds, so repeated removes are harmless.
        if (code == ERROR_NOT_FOUND) {
            return ok();
        }
        return store_error(code);
    }
    return ok();
}

} // namespace quillet::platform::windows
