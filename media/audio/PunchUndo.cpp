#include "media/audio/PunchUndo.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "base/Log.h"
#include "platform/WinText.h"

namespace {

/// The first bytes of a take kept before it is reopened: more than the longest header
/// a writer puts at its start.
constexpr int64_t kHeadBytes = 4096;
constexpr uint32_t kCopyBytes = 1 << 20;

/// Numbers the side files of one process: a take punched twice keeps two.
std::atomic<uint32_t> g_sideFiles{0};

bool ReadAt(DFile& file, int64_t position, uint8_t* out, int64_t count) {
  if (!file.Seek(position)) return false;
  return file.Read(out, uint32_t(count)) == uint32_t(count);
}

}  // namespace

PunchUndo::~PunchUndo() { Discard(); }

bool PunchUndo::Begin(const std::u16string& path) {
  Discard();
  m_broken = false;
  m_take = path;
  if (!m_reader.Open(path.c_str(), 1 | 0x20)) {
    LogMessageW(u"PunchUndo: cannot read %s", path.c_str());
    return false;
  }
  m_length = m_reader.GetLength();
  m_head.resize(size_t(std::min(m_length, kHeadBytes)));
  if (m_length < 0 || !ReadAt(m_reader, 0, m_head.data(), int64_t(m_head.size()))) {
    LogMessageW(u"PunchUndo: cannot read %s", path.c_str());
    m_reader.Close();
    return false;
  }
  const std::size_t slash = path.find_last_of(u"\\/");
  const std::u16string folder = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
  const std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
  m_sidePath = folder + u"." + name + u"." + plat::Utf8ToUtf16(std::to_string(::getpid())) + u"." +
               plat::Utf8ToUtf16(std::to_string(g_sideFiles.fetch_add(1))) + u".punch";
  if (!m_side.Open(m_sidePath.c_str(), 3)) {
    LogMessageW(u"PunchUndo: cannot make %s", m_sidePath.c_str());
    m_reader.Close();
    m_sidePath.clear();
    return false;
  }
  m_active = true;
  return true;
}

bool PunchUndo::Anchor(int64_t punchStart, int64_t samplesEnd) {
  if (!m_active) return false;
  m_punchStart = m_keptEnd = std::clamp<int64_t>(punchStart, 0, m_length);
  m_samplesEnd = std::clamp<int64_t>(samplesEnd, 0, m_length);
  m_tail.resize(size_t(m_length - m_samplesEnd));
  if (!ReadAt(m_reader, m_samplesEnd, m_tail.data(), int64_t(m_tail.size()))) {
    LogMessageW(u"PunchUndo: cannot read %s", m_take.c_str());
    m_broken = true;
    return false;
  }
  return true;
}

bool PunchUndo::CopyFromTake(int64_t from, int64_t to) {
  std::vector<uint8_t> buffer(size_t(std::min<int64_t>(to - from, kCopyBytes)));
  while (from < to) {
    const int64_t n = std::min<int64_t>(to - from, int64_t(buffer.size()));
    if (!ReadAt(m_reader, from, buffer.data(), n) || !m_side.Write(buffer.data(), uint32_t(n))) return false;
    from += n;
  }
  return true;
}

bool PunchUndo::KeepAside(int64_t position, int64_t bytes) {
  if (!m_active) return true;
  if (m_broken) return false;
  const int64_t end = std::min(position + bytes, m_length);
  if (end <= m_keptEnd) return true;
  // Writes run on from the punch point, so what is kept is one range from there.
  if (!CopyFromTake(m_keptEnd, end)) {
    LogPermanentMessage("PunchUndo: the old samples of the punch-in cannot be kept aside; an abort cannot undo it");
    m_broken = true;
    return false;
  }
  m_keptEnd = end;
  return true;
}

bool PunchUndo::Restore() {
  if (!m_active) return true;
  m_reader.Close();
  bool ok = !m_broken;
  DFile take;
  if (ok && !take.Open(m_take.c_str(), 5 | 0x20)) ok = false;
  if (ok) {
    // The kept samples first, then the head and the chunks after the samples, which
    // the writer rewrote; all of them are the take's old bytes.
    std::vector<uint8_t> buffer(kCopyBytes);
    ok = m_side.Seek(0) && take.Seek(m_punchStart);
    for (int64_t at = m_punchStart; ok && at < m_keptEnd;) {
      const uint32_t n = uint32_t(std::min<int64_t>(m_keptEnd - at, kCopyBytes));
      ok = m_side.Read(buffer.data(), n) == n && take.Write(buffer.data(), n);
      at += n;
    }
    ok = ok && take.Seek(0) && take.Write(m_head.data(), uint32_t(m_head.size()));
    ok = ok && take.Seek(m_samplesEnd) && take.Write(m_tail.data(), uint32_t(m_tail.size()));
    ok = ok && take.Seek(m_length) && take.SetEndOfFile();
    take.Close();
  }
  if (!ok) {
    // The side file holds what is left of the old samples: it stays for the user.
    LogPermanentMessage("PunchUndo: the take could not be put back as it was before the aborted punch-in");
    LogMessageW(u"PunchUndo: %s, old samples kept in %s", m_take.c_str(), m_sidePath.c_str());
    m_side.Close();
    m_active = false;
    return false;
  }
  Discard();
  return true;
}

void PunchUndo::Discard() {
  m_reader.Close();
  if (m_side.IsOpen()) m_side.Close();
  if (m_active && !m_sidePath.empty()) DFile::Delete(m_sidePath.c_str());
  m_active = false;
  m_sidePath.clear();
  m_head.clear();
  m_tail.clear();
}

std::unique_ptr<PunchUndo> PunchUndo::Exchange() {
  if (!m_active || m_broken) return nullptr;
  // The take as it is now, from the punch point to its end, with its head.
  std::unique_ptr<PunchUndo> now(new PunchUndo());
  if (!now->Begin(m_take)) return nullptr;
  const int64_t length = now->m_length;
  const int64_t from = std::min(m_punchStart, length);
  if (!now->Anchor(from, length) || !now->KeepAside(from, length - from)) {
    LogMessageW(u"PunchUndo: the punched samples of %s cannot be kept; the punch stays", m_take.c_str());
    return nullptr;
  }
  now->m_reader.Close();
  if (!Restore()) {
    // Whatever the restore wrote over goes back to the punched take.
    if (!now->Restore()) LogMessageW(u"PunchUndo: %s is neither the punched take nor the old one", m_take.c_str());
    return nullptr;
  }
  return now;
}
