#pragma once

// The few libsodium calls the update-signature code makes, for the Windows build, where
// there is no libsodium package. They keep libsodium's signatures and return conventions
// (0 on success, -1 on failure) and are implemented with libgcrypt in
// desktop/src/platform/windows/sodium.cpp.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

int sodium_init(void);
void sodium_memzero(void* pnt, size_t len);
void randombytes_buf(void* buf, size_t size);

// Unkeyed BLAKE2b; outlen must be 20, 32, 48 or 64 (the lengths libgcrypt offers).
int crypto_generichash(unsigned char* out, size_t outlen, const unsigned char* in, unsigned long long inlen,
                       const unsigned char* key, size_t keylen);

// Ed25519: 32-byte public keys, 64-byte secret keys (seed followed by the public key),
// 64-byte detached signatures.
int crypto_sign_keypair(unsigned char* pk, unsigned char* sk);
int crypto_sign_detached(unsigned char* sig, unsigned long long* siglen_p, const unsigned char* m,
                         unsigned long long mlen, const unsigned char* sk);
int crypto_sign_verify_detached(const unsigned char* sig, const unsigned char* m, unsigned long long mlen,
                                const unsigned char* pk);

// Standard base64 with padding; no other variant is offered.
#define sodium_base64_VARIANT_ORIGINAL 1
size_t sodium_base64_encoded_len(size_t bin_len, int variant);
char* sodium_bin2base64(char* b64, size_t b64_maxlen, const unsigned char* bin, size_t bin_len, int variant);
int sodium_base642bin(unsigned char* bin, size_t bin_maxlen, const char* b64, size_t b64_len, const char* ignore,
                      size_t* bin_len, const char** b64_end, int variant);

#ifdef __cplusplus
}
#endif
