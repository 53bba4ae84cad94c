// StillImageSource: one Windows bitmap shown as video; every frame is the picture.
//
// SetFilename reads an uncompressed 24-bit bitmap (bottom-up or top-down) and keeps
// it converted to 16-bit 4:2:2 (BT.601 up to 800 pixels wide, BT.709 above), top row
// first, in lines of (width + 3) x 2 bytes. Anything else - another depth, a
// compressed or truncated file, sizes the file cannot hold - is refused before any
// picture memory is taken. The bitmap file stays open while the source lives, so a
// second SetFilename fails.
#pragma once

#include <cstdint>
#include <vector>

#include "base/DFile.h"
#include "media/store/VVideoSource.h"

class StillImageSource : public VVideoSource {
 public:
  StillImageSource();
  ~StillImageSource() override;

  const char* GetClassName() const override;
  /// The bitmap's path; empty and false before a picture opened.
  bool GetFilename(char16_t* path) override;
  bool SetFilename(const char16_t* path) override;
  bool IsOpen() override;
  bool FillVideoFrameBuffer(Ptr<VVideoFrameBuffer> buffer, FRAME frame, bool headerOnly) override;

  const std::vector<uint8_t>& GetPicture() const { return m_picture; }

 private:
  DFile m_file;
  std::vector<uint8_t> m_picture;
  char16_t m_path[260] = {};
};
