// The 16-bit indices of an indexed vertex-buffer draw: one array of 65535 indices of its
// own. No Qt here.
#pragma once

#include <cstdint>
#include <memory>

class DIndexBuffer {
 public:
  static constexpr int kIndices = 65535;

  DIndexBuffer() = default;
  ~DIndexBuffer() = default;
  DIndexBuffer(const DIndexBuffer&) = delete;
  DIndexBuffer& operator=(const DIndexBuffer&) = delete;

  /// Set by the display window once its device exists; arrays are made only then.
  static void SetPointer3DInterface(bool present);

  bool CreateIndexBuffer();
  /// The array's address; true (false when it was never made).
  bool Lock(uint16_t** data);
  bool Unlock() { return true; }

  bool IsCreated() const { return m_indices != nullptr; }
  const uint16_t* Indices() const { return m_indices.get(); }

 private:
  std::unique_ptr<uint16_t[]> m_indices;
};
