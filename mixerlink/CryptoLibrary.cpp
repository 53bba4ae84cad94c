/*
 * Finds three libcrypto functions by symbol name at run time. LoadCryptoFunctions gathers them in
 * a local struct and hands it over only when complete, so a failure leaves the caller's struct
 * untouched. Crypto runs it once and then answers from that stored result.
 */
#include "mixerlink/CryptoLibrary.h"

#include <vector>

#include "platform/SharedLibraries.h"

namespace broker_protocol {

bool LoadCryptoFunctions(const char* name, CryptoFunctions* functions, std::string* error) {
  const std::string names[] = {name};
  std::vector<void*> handles;
  if (!plat::OpenSharedLibraries(names, 1, &handles, error)) return false;
  CryptoFunctions found;
  const auto find = [&](const char* function) {
    void* address = plat::FindSharedSymbol(handles, function);
    if (address == nullptr) *error = std::string(name) + " has no function " + function;
    return address;
  };
  found.HMAC = reinterpret_cast<decltype(found.HMAC)>(find("HMAC"));
  found.EVP_sha256 = reinterpret_cast<decltype(found.EVP_sha256)>(find("EVP_sha256"));
  found.CRYPTO_memcmp = reinterpret_cast<decltype(found.CRYPTO_memcmp)>(find("CRYPTO_memcmp"));
  if (found.HMAC == nullptr || found.EVP_sha256 == nullptr || found.CRYPTO_memcmp == nullptr) return false;
  *functions = found;
  return true;
}

const CryptoFunctions* Crypto(std::string* error) {
  struct Loaded {
    CryptoFunctions functions;
    std::string error;
    bool ok = false;
  };
  // A static local is initialised once even when threads race here. Failure is stored as well, so
  // later calls repeat the same error without another attempt.
  static const Loaded loaded = [] {
    Loaded l;
    // With headers whose OPENSSL_SHLIB_VERSION is 3 this asks for libcrypto.so.3.
    const std::string name = "libcrypto.so." + std::to_string(OPENSSL_SHLIB_VERSION);
    l.ok = LoadCryptoFunctions(name.c_str(), &l.functions, &l.error);
    return l;
  }();
  if (!loaded.ok) {
    if (error != nullptr) *error = loaded.error;
    return nullptr;
  }
  return &loaded.functions;
}

}  // namespace broker_protocol
