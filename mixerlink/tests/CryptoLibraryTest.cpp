// libcrypto opened on first use: a library that cannot be opened, or lacks a function,
// is named in the error; the functions found give the published HMAC-SHA256 values, and
// the proofs of the broker protocol are made and compared through them.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "mixerlink/BrokerProtocol.h"
#include "mixerlink/CryptoLibrary.h"

using namespace broker_protocol;

namespace {

std::string Hex(const uint8_t* data, size_t size) {
  std::string text;
  char digit[3];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(digit, sizeof digit, "%02x", data[i]);
    text += digit;
  }
  return text;
}

}  // namespace

TEST(CryptoLibraryTest, ALibraryThatCannotBeOpenedOrLacksAFunctionIsNamed) {
  struct Case {
    const char* library;
    const char* message;
  };
  const Case cases[] = {{"libcrypto-missing.so.99", "cannot open libcrypto-missing.so.99: "},
                        {"libm.so.6", "libm.so.6 has no function "}};
  for (const Case& c : cases) {
    CryptoFunctions functions;
    std::string error;
    EXPECT_FALSE(LoadCryptoFunctions(c.library, &functions, &error)) << c.library;
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    EXPECT_EQ(functions.HMAC, nullptr);
    EXPECT_EQ(functions.CRYPTO_memcmp, nullptr);
  }
}

TEST(CryptoLibraryTest, TheFunctionsGiveThePublishedHmacSha256) {
  std::string error;
  const CryptoFunctions* crypto = Crypto(&error);
  ASSERT_NE(crypto, nullptr) << error;
  EXPECT_EQ(Crypto(nullptr), crypto);  // opened once
  // Test cases 1 and 2 of RFC 4231.
  struct Case {
    std::string key;
    std::string data;
    const char* mac;
  };
  const Case cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"}};
  for (const Case& c : cases) {
    uint8_t mac[32] = {};
    unsigned int size = 0;
    ASSERT_NE(crypto->HMAC(crypto->EVP_sha256(), c.key.data(), int(c.key.size()),
                           reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size(), mac, &size),
              nullptr);
    EXPECT_EQ(size, 32u);
    EXPECT_EQ(Hex(mac, size), c.mac);
  }
}

TEST(CryptoLibraryTest, ProofsDependOnTokenLabelAndNoncesAndCompareWhole) {
  uint8_t client[kNonceBytes];
  uint8_t broker[kNonceBytes];
  std::memset(client, 1, sizeof client);
  std::memset(broker, 2, sizeof broker);
  std::array<uint8_t, kMacBytes> a{}, b{};
  std::string error;
  ASSERT_TRUE(Proof("token", "client", client, broker, &a, &error)) << error;
  ASSERT_TRUE(Proof("token", "client", client, broker, &b, &error)) << error;
  EXPECT_TRUE(SameProof(a.data(), b.data()));
  EXPECT_NE(Hex(a.data(), a.size()), std::string(2 * kMacBytes, '0'));
  // Another token, label or nonce gives another proof; a proof differing in its last
  // byte only is not the same.
  const auto differs = [&](const std::string& token, const char* label, const uint8_t* c, const uint8_t* n) {
    std::array<uint8_t, kMacBytes> other{};
    std::string why;
    return Proof(token, label, c, n, &other, &why) && !SameProof(a.data(), other.data());
  };
  EXPECT_TRUE(differs("token2", "client", client, broker));
  EXPECT_TRUE(differs("token", "broker", client, broker));
  EXPECT_TRUE(differs("token", "client", broker, broker));
  EXPECT_TRUE(differs("token", "client", client, client));
  b[kMacBytes - 1] ^= 1;
  EXPECT_FALSE(SameProof(a.data(), b.data()));
}
