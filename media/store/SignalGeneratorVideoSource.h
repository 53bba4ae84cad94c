// SignalGeneratorVideoSource: a generated test picture of 720 x 576 pixels in 16-bit
// 4:2:2, sixteen vertical bars of 45 pixels with luma rising from 0 to 255.
#pragma once

#include "media/store/VVideoSource.h"

class SignalGeneratorVideoSource : public VVideoSource {
 public:
  SignalGeneratorVideoSource();
  ~SignalGeneratorVideoSource() override;

  const char* GetClassName() const override;
  /// Needs no file: true.
  bool SetFilename(const char16_t* path) override;
  bool FillVideoFrameBuffer(Ptr<VVideoFrameBuffer> buffer, FRAME frame, bool headerOnly) override;
};
