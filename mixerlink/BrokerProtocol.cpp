/*
 * Holds the remote interface's method table, the payload encoder and decoder, and the token
 * helpers. Writer and Reader mirror each other in little-endian order whatever the machine's own
 * order is, and Put and Get choose an encoding by the type letters the table uses. Reader walks a
 * buffer it does not own, so that buffer must outlive it. A token from ReadTokenFile can serve as
 * the key of Proof, whose result SameProof compares; both reach libcrypto through Crypto.
 */
#include "mixerlink/BrokerProtocol.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mixerlink/CryptoLibrary.h"

namespace broker_protocol {

namespace {

// Entries must stay in slot order without gaps, because MethodOf computes the index from the slot
// instead of searching.
const std::vector<Method> kBrokerMethods = {
    {7, "Test", "l", "", false},
    {8, "Open", "l", "", true},
    {9, "Close", "", "", false},
    {10, "SetParameter", "llld", "", true},
    {11, "GetParameter", "lll", "d", true},
    {12, "GetParameterText", "llll", "s", true},
    {13, "SubscribeParameter", "lllll", "", true},
    {14, "UnSubscribeParameter", "lll", "", true},
    {15, "DecodeAudioHandle", "l", "lll", true},
    {16, "SetModuleName", "llls", "", true},
    {17, "GetModuleName", "lll", "s", true},
    {18, "TellTransport", "l", "", true},
    {19, "SetShuttle", "ll", "", true},
    {20, "TellLocator", "l", "", true},
    {21, "GetMixFileCount", "", "l", true},
    {22, "SetMixFileSort", "l", "", true},
    {23, "GetMixFileName", "l", "s", true},
    {24, "TellMixFile", "ls", "", true},
    {25, "TellSystem", "l", "", true},
    {26, "TellAutomation", "l", "", true},
    {27, "JrvTestSum", "ll", "l", true},
    {28, "ZuvOpenSession", "l", "l", true},
    {29, "ZuvCloseSession", "l", "", true},
    {30, "ZuvCopy", "llll", "", true},
    {31, "ZuvCut", "llll", "", true},
    {32, "ZuvErase", "llll", "", true},
    {33, "ZuvPaste", "llll", "", true},
    {34, "ZuvSelectCopy", "lll", "", true},
    {35, "ZuvSelectTracksClear", "ll", "", true},
    {36, "ZuvSelectTracksCopy", "lll", "", true},
    {37, "ZuvSelectTrack", "llll", "", true},
    {38, "ZuvSelectApply", "ll", "", true},
    {39, "ZuvSelectPos", "lll", "", true},
    {40, "ZuvSelectRange", "lllll", "", true},
    {41, "ZuvUndo", "l", "", true},
    {42, "ZuvRedo", "l", "", true},
    {43, "ZuvSelectFrom", "lll", "", true},
    {44, "ZuvSelectTo", "lll", "", true},
    {45, "ZuvSelectPosMove", "llll", "", true},
    {46, "ZuvSelectFromMove", "llll", "", true},
    {47, "ZuvSelectToMove", "llll", "", true},
    {48, "ZuvSelectPosLoc", "lll", "", true},
    {49, "ZuvSelectFromLoc", "lll", "", true},
    {50, "ZuvSelectToLoc", "lll", "", true},
    {51, "ZuvSelectRangeCopy", "lll", "", true},
    {52, "ZuvSelectRangeStyle", "lll", "", true},
    {53, "JrvSetTCFormat", "l", "", true},
    {54, "JrvGetTCFormat", "l", "", true},
    {55, "JrvSeedmode", "l", "", true},
    {56, "JrvGlobalSeed", "s", "", true},
    {57, "JrvTrackSeed", "ls", "", true},
    {58, "JrvTrackName", "ls", "", true},
    {59, "JrvTrackInput", "lll", "", true},
    {60, "JrvTrackInputStereo", "llll", "", true},
    {61, "JrvArmTrack", "ll", "", true},
    {62, "JrvDisarmTrack", "l", "", true},
    {63, "JrvDisarmAll", "", "", true},
    {64, "JrvLocate", "l", "", true},
    {65, "JrvStop", "", "", true},
    {66, "JrvPlay", "ll", "", true},
    {67, "JrvRecord", "ll", "", true},
    {68, "JrvMdrVersion", "l", "l", true},
    {69, "ZuvSplit", "lll", "", true},
    {70, "ZuvSelectMatch", "lls", "", true},
    {71, "MessageSend", "llllllllb", "bl", true},
    {72, "MessageRegister", "", "", true},
    {73, "MessageUnRegister", "", "", true},
    {74, "ZuvClipName", "llls", "", true},
    {75, "GetProjectName", "", "s", true},
};

}  // namespace

const std::vector<Method>& Methods() { return kBrokerMethods; }

const Method* MethodOf(int32_t slot) {
  if (slot < 7 || slot > 75) return nullptr;
  // The first entry is slot 7, so slot 10 gives index 3, which is SetParameter. Adding a method at
  // the end means raising the upper bound above as well.
  return &kBrokerMethods[static_cast<size_t>(slot - 7)];
}

const Method* MethodNamed(const std::string& name) {
  for (const Method& m : kBrokerMethods) {
    if (name == m.name) return &m;
  }
  return nullptr;
}

void Writer::Int(int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  // Lowest byte first: 258 (0x00000102) is appended as 02 01 00 00. The shifts work on the
  // unsigned copy, so negative numbers keep their two's complement bits.
  for (int i = 0; i < 4; ++i) m_data.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

void Writer::Double(double v) {
  uint64_t u;
  // Copies the bit pattern, not the number, so every double, NaN included, travels unchanged.
  std::memcpy(&u, &v, sizeof u);
  for (int i = 0; i < 8; ++i) m_data.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

void Writer::Text(const std::string& text) {
  // The limit counts bytes. The length written is that of the shortened text, so it matches the
  // bytes that follow and stays within what Reader::Text accepts.
  const size_t size = text.size() > kMaxText ? kMaxText : text.size();
  Int(static_cast<int32_t>(size));
  Bytes(reinterpret_cast<const uint8_t*>(text.data()), size);
}

void Writer::Bytes(const uint8_t* data, size_t size) { m_data.insert(m_data.end(), data, data + size); }

// The variant must already hold exactly the type the letter names; an int32 offered for 'd' is
// refused, not converted. Nothing is appended on a false return, though values put earlier remain
// in the payload.
bool Writer::Put(char type, const Value& value) {
  switch (type) {
    case 'l':
      if (!std::holds_alternative<int32_t>(value)) return false;
      Int(std::get<int32_t>(value));
      return true;
    case 'd':
      if (!std::holds_alternative<double>(value)) return false;
      Double(std::get<double>(value));
      return true;
    case 's':
      if (!std::holds_alternative<std::string>(value)) return false;
      Text(std::get<std::string>(value));
      return true;
    case 'b':
      if (!std::holds_alternative<Block>(value)) return false;
      Bytes(std::get<Block>(value).data(), kMessageBytes);
      return true;
    default:
      return false;
  }
}

bool Reader::Bytes(uint8_t* data, size_t size) {
  // Compares the size with the bytes left instead of moving the pointer first, so a huge size
  // cannot carry it past the end. Clearing m_ok makes each later read fail too, which lets a
  // caller chain reads and test once.
  if (!m_ok || static_cast<size_t>(m_end - m_p) < size) return m_ok = false;
  if (size > 0) std::memcpy(data, m_p, size);
  m_p += size;
  return true;
}

bool Reader::Int(int32_t* v) {
  uint8_t b[4];
  if (!Bytes(b, 4)) return false;
  *v = static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
  return true;
}

bool Reader::Double(double* v) {
  uint8_t b[8];
  if (!Bytes(b, 8)) return false;
  uint64_t u = 0;
  // Starts at the last byte, which is the most significant, and shifts it up as the lower ones
  // join.
  for (int i = 7; i >= 0; --i) u = u << 8 | b[i];
  std::memcpy(v, &u, sizeof u);
  return true;
}

bool Reader::Text(std::string* text) {
  int32_t size = 0;
  if (!Int(&size)) return false;
  // The negative test comes first because the cast would turn -1 into 4294967295. The length is
  // checked against the bytes left before assign, so a false length never causes an allocation. A
  // length of 0 is valid and gives an empty text.
  if (size < 0 || static_cast<uint32_t>(size) > kMaxText || m_end - m_p < size) return m_ok = false;
  text->assign(reinterpret_cast<const char*>(m_p), static_cast<size_t>(size));
  m_p += size;
  return true;
}

bool Reader::Get(char type, Value* value) {
  switch (type) {
    case 'l': {
      int32_t v = 0;
      if (!Int(&v)) return false;
      *value = v;
      return true;
    }
    case 'd': {
      double v = 0;
      if (!Double(&v)) return false;
      *value = v;
      return true;
    }
    case 's': {
      std::string v;
      if (!Text(&v)) return false;
      *value = std::move(v);
      return true;
    }
    case 'b': {
      Block v{};
      if (!Bytes(v.data(), v.size())) return false;
      *value = v;
      return true;
    }
    default:
      // An unknown letter fails the reader as a short payload does, since the width of the value
      // is unknown and nothing after it could be located.
      return m_ok = false;
  }
}

bool Proof(const std::string& token, const char* label, const uint8_t* clientNonce, const uint8_t* brokerNonce,
           std::array<uint8_t, kMacBytes>* mac, std::string* error) {
  mac->fill(0);
  const CryptoFunctions* crypto = Crypto(error);
  if (crypto == nullptr) return false;
  // The label goes in without its terminating zero, followed by the client's nonce and then the
  // broker's. Both sides must use this same order, and the differing labels keep one side's proof
  // from serving as the other's.
  std::vector<uint8_t> message(label, label + std::strlen(label));
  message.insert(message.end(), clientNonce, clientNonce + kNonceBytes);
  message.insert(message.end(), brokerNonce, brokerNonce + kNonceBytes);
  unsigned int size = 0;
  if (crypto->HMAC(crypto->EVP_sha256(), token.data(), static_cast<int>(token.size()), message.data(), message.size(),
                   mac->data(), &size) == nullptr ||
      size != kMacBytes) {
    // HMAC may have written part of a digest, so the output is cleared again before failing.
    mac->fill(0);
    *error = "the token's proof could not be computed";
    return false;
  }
  return true;
}

bool SameProof(const uint8_t* a, const uint8_t* b) {
  const CryptoFunctions* crypto = Crypto(nullptr);
  return crypto != nullptr && crypto->CRYPTO_memcmp(a, b, kMacBytes) == 0;
}

bool RandomBytes(uint8_t* data, size_t size) {
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal. The loop moves on
  // by what arrived; for 32 bytes with 20 delivered, the next call asks for 12.
  while (size > 0) {
    const ssize_t n = ::getrandom(data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadTokenFile(const std::string& path, std::string* token, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open the token file";
    return false;
  }
  struct stat st {};
  // Examines the open descriptor rather than the path, so the file checked is the one read below
  // even if the path is replaced meanwhile. The size limit equals the buffer's size.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 4096) {
    ::close(fd);
    *error = "the token file is not a regular file of at most 4096 bytes";
    return false;
  }
  // A token others can read (or change) is no secret: it must be ours and private.
  if (st.st_uid != ::geteuid()) {
    ::close(fd);
    *error = "the token file belongs to another user";
    return false;
  }
  // Any group or other permission bit is enough to refuse: mode 0640 leaves 040 after the mask,
  // while 0600 leaves 0.
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    ::close(fd);
    *error = "others may read or change the token file; only its owner may (chmod 600)";
    return false;
  }
  char buffer[4096];
  size_t size = 0;
  while (size < sizeof buffer) {
    const ssize_t n = ::read(fd, buffer + size, sizeof buffer - size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size += static_cast<size_t>(n);
  }
  ::close(fd);
  while (size > 0 && (buffer[size - 1] == '\n' || buffer[size - 1] == '\r')) --size;
  // By now trailing line ends are gone, so "abc\r\n" has shrunk from 5 bytes to 3; spaces stay
  // part of the token. The copy must precede the wipe of the stack buffer, which uses
  // explicit_bzero because a compiler may drop a plain memset there.
  token->assign(buffer, size);
  ::explicit_bzero(buffer, sizeof buffer);
  if (token->empty()) {
    *error = "the token file is empty";
    return false;
  }
  return true;
}

}  // namespace broker_protocol
