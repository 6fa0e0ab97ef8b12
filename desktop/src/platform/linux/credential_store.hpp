#pragma once

#include <memory>

#include "platform/credential_store.hpp"

namespace quillet::auth {

// Credentials in the desktop's Secret Service (GNOME Keyring, KWallet) through libsecret:
// one item per (service, account), found by those two attributes. Nothing is cached.
std::unique_ptr<platform::credential_store> make_secret_service_store();

} // namespace quillet::auth
