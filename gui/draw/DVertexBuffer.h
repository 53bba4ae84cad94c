// A vertex buffer of the drawing device: vertices of one layout in memory of its own,
// written between Lock and Unlock and drawn by the device's vertex-buffer draws.
// No Qt here.
#pragma once

#include <cstdint>
#include <memory>

/// The vertex layouts a buffer holds.
enum DVertexFormat : uint32_t {
  kFvfXyzDiffuse = 0x42,        // x, y, z, colour: transformed by the device (16 bytes)
  kFvfXyzRhwDiffuse = 0x44,     // ColourVertex: pixels of the target (20 bytes)
  kFvfTexturedVertex = 0x1C4,   // TexturedVertex: pixels of the target (32 bytes)
  kFvfLitVertex = 0x1E2,        // x, y, z, reserved, diffuse, specular, u, v: transformed (32 bytes)
};

/// One transformed vertex (kFvfXyzDiffuse).
struct DXyzVertex {
  float x = 0, y = 0, z = 0;
  uint32_t colour = 0;
};

/// One lit vertex (kFvfLitVertex).
struct DLitVertex {
  float x = 0, y = 0, z = 0;
  uint32_t reserved = 0;
  uint32_t diffuse = 0;
  uint32_t specular = 0;
  float u = 0, v = 0;
};

class DVertexBuffer {
 public:
  /// The most vertices one buffer holds.
  static constexpr int kMaxVertices = 65535;
  /// Lock flags: bit 0 read only, bit 1 discard the contents, bit 2 no overwrite.
  static constexpr int kLockReadOnly = 1, kLockDiscard = 2, kLockNoOverwrite = 4;

  DVertexBuffer() = default;
  ~DVertexBuffer() = default;
  DVertexBuffer(const DVertexBuffer&) = delete;
  DVertexBuffer& operator=(const DVertexBuffer&) = delete;

  /// Set by the display window once its device exists; buffers are made only then.
  static void SetPointer3DInterface(bool present);
  static bool Has3DInterface();
  /// The size of one vertex of a layout; 0 for a layout the device does not draw.
  static int VertexSize(uint32_t format);

  bool CreateVertexBuffer(uint32_t format, int vertexCount);
  void Release();
  bool Lock(void** data, int flags);
  bool Unlock();

  bool IsCreated() const { return m_data != nullptr; }
  bool IsLocked() const { return m_locked; }
  /// The lock flags the last Lock asked for (read only 0x10, discard 0x2000, no
  /// overwrite 0x1000 added to the caller's).
  int LastLockFlags() const { return m_lockFlags; }
  uint32_t Format() const { return m_format; }
  int VertexCount() const { return m_count; }
  int Stride() const { return m_stride; }
  const unsigned char* Data() const { return m_data.get(); }

 private:
  std::unique_ptr<unsigned char[]> m_data;
  uint32_t m_format = 0;
  int m_count = 0;
  int m_stride = 0;
  bool m_locked = false;
  int m_lockFlags = 0;
};
