// The libcrypto functions the broker protocol calls (the HMAC-SHA256 proofs of the
// shared token and their comparison), from the library opened on first use instead of
// at program start. Linked directly, libcrypto was the largest share of the start-up of
// every run of the tools and of every test process, whether it proved a token or not.
#pragma once

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>

namespace broker_protocol {

struct CryptoFunctions {
  decltype(&::HMAC) HMAC = nullptr;
  decltype(&::EVP_sha256) EVP_sha256 = nullptr;
  decltype(&::CRYPTO_memcmp) CRYPTO_memcmp = nullptr;
};

/// Opens the shared library `name` (it stays open for the life of the process) and
/// finds the functions in it. False, with `error` naming the library or the missing
/// function, when it cannot.
bool LoadCryptoFunctions(const char* name, CryptoFunctions* functions, std::string* error);

/// The functions of the libcrypto the headers describe (by their major version),
/// opened once for the process (thread-safe); null, with `error`, when it cannot be
/// opened (a broken installation).
const CryptoFunctions* Crypto(std::string* error);

}  // namespace broker_protocol
