// The surface's picture operations that need no GUI toolkit: picture sizes, copying
// and loading pictures, the alpha fix and the bitmap export.
#include <algorithm>
#include <cstring>

#include "base/Log.h"
#include "gui/draw/BitmapFile.h"
#include "gui/draw/CAccelDrawing.h"
#include "gui/draw/DSurface.h"

namespace {
void LogWide(const char* format, const std::string& name) {
  // The wide log lines name the file; our names are UTF-8 already.
  LogMessage(format, name.c_str());
}
}  // namespace

bool DSurface::GetBmpDimensions(const std::string& path, int* bitsPerPixel, int& width, int& height) {
  PictureHeader header;
  std::string why;
  if (!ReadBmpHeader(path, header, &why)) {
    if (why == "cannot open file")
      LogMessage("DSurface::GetBmpDimensions - cannot open file\n");
    else
      LogMessage("DSurface::GetBmpDimensions - GetBmpDimensions: invalid bitmap\n");
    return false;
  }
  width = header.width;
  height = header.height;
  if (bitsPerPixel) *bitsPerPixel = header.bitsPerPixel;
  return true;
}

bool DSurface::GetTargaDimensions(const std::string& path, int* bitsPerPixel, int& width, int& height) {
  PictureHeader header;
  std::string why;
  if (!ReadTargaHeader(path, header, &why)) {
    if (why == "cannot open file") LogMessage("DSurface::GetTargaDimensions - cannot open file\n");
    return false;
  }
  width = header.width;
  height = header.height;
  if (bitsPerPixel) *bitsPerPixel = header.bitsPerPixel;
  return true;
}

bool DSurface::GetImageSize(int* bitsPerPixel, std::shared_ptr<Bitmap>* bitmap, const std::string& name, int& width,
                            int& height) {
  if (name.empty()) {
    LogMessage("DSurface::GetImageSize - NULL filnename given");
    return false;
  }
  const bool resource = name.size() > 1 && name[0] == ':' && name[1] == '/';
  std::shared_ptr<Bitmap> loaded;
  if (resource) {
    loaded = LoadBitmapFile(name);
    if (!loaded) {
      LogMessage("DSurface::GetImageSize - LoadImage failed\n");
      return false;
    }
  } else if (HasExtension(name, ".bmp")) {
    if (!bitmap) {
      if (!GetBmpDimensions(name, bitsPerPixel, width, height)) {
        LogMessage("DSurface::GetImageSize - Failed to get the bmp's dimensions.\n");
        return false;
      }
      return true;
    }
    loaded = LoadBitmapFile(name);
    if (!loaded) {
      LogMessage("DSurface::GetImageSize - LoadImage failed to load bmp.\n");
      return false;
    }
  } else if (HasExtension(name, ".tga")) {
    if (!GetTargaDimensions(name, bitsPerPixel, width, height)) {
      LogMessage("DSurface::GetImageSize - Failed to get the Targa's dimensions.\n");
      return false;
    }
    return true;
  } else {
    LogMessage("DSurface::GetImageSize - Unsupported file format");
    return false;
  }
  // A bitmap without pixels is a failure, not a size.
  if (loaded->pixels.IsNull()) {
    LogMessage("DSurface::GetImageSize - LoadImage failed to load image correctly");
    return false;
  }
  width = loaded->Width();
  height = loaded->Height();
  if (bitsPerPixel) *bitsPerPixel = loaded->bitsPerPixel;
  if (bitmap) *bitmap = std::move(loaded);
  return true;
}

bool DSurface::CopyBmp(const Bitmap* bitmap, int x, int y, bool stretch) {
  if (!bitmap || bitmap->pixels.IsNull()) {
    LogMessage("no bmp specified\n");
    return false;
  }
  if (!m_surface) {
    LogMessage("Surface must be created first\n");
    return false;
  }
  if (const DXResult r = GetDC(); r != 0) {
    ReportDirectXResult(r);
    LogMessage("DSurface::CopyBmp - GetDC failed\n");
    return false;
  }
  PixelImage& to = m_surface->pixels;
  const PixelImage& from = bitmap->pixels;
  const int64_t sw = from.Width(), sh = from.Height();
  const int64_t dw = stretch ? Width() : sw, dh = stretch ? Height() : sh;
  // Only the part that lands on the surface is written.
  for (int64_t dy = std::max<int64_t>(0, -y); dy < dh && y + dy < to.Height(); ++dy) {
    const uint32_t* s = from.Line(static_cast<int>((2 * dy + 1) * sh / (2 * dh)));
    uint32_t* d = to.Line(static_cast<int>(y + dy));
    for (int64_t dx = std::max<int64_t>(0, -x); dx < dw && x + dx < to.Width(); ++dx)
      d[x + dx] = s[(2 * dx + 1) * sw / (2 * dw)];
  }
  ReleaseDC();
  return true;
}

bool DSurface::LoadPicture(const std::string& name) {
  if (!m_surface) return false;
  const BitmapHandle bitmap = LoadBitmapFile(name, Width(), Height());
  if (!bitmap) {
    LogMessage("DSurface::LoadPicture - failed to load bitmap");
    return false;
  }
  const bool copied = CopyBmp(bitmap.get(), 0, 0, true);
  if (bitmap->bitsPerPixel != 32 && m_surface->depth == 32) SetSurfaceAlphaColour();
  return copied;
}

bool DSurface::CopyImageToSurface(const Bitmap* bitmap, const std::string& name, bool fixAlpha) {
  if (!m_surface) {
    LogMessage("DSurface::CopyImageToSurface - The surface has not been created yet");
    return false;
  }
  if (bitmap) {
    // The copy's own result counts: a failed copy is not reported as success.
    const bool copied = CopyBmp(bitmap, 0, 0, true);
    if (copied && fixAlpha && bitmap->bitsPerPixel != 32 && m_surface->depth == 32) SetSurfaceAlphaColour();
    return copied;
  }
  if (name.empty()) {
    LogMessage("DSurface::CopyImageToSurface - invalid parameter");
    return false;
  }
  if (name.find(".bmp") != std::string::npos) {
    if (const BitmapHandle loaded = LoadBitmapFile(name, Width(), Height())) {
      const bool copied = CopyBmp(loaded.get(), 0, 0, true);
      if (copied && fixAlpha && loaded->bitsPerPixel != 32 && m_surface->depth == 32) SetSurfaceAlphaColour();
      return copied;
    }
  }
  if (!GetAccelDrawing()) {
    LogWide("DSurface::CopyImageToSurface - m_p3DDevice is invalid a 3D device must be created to load %s", name);
    return false;
  }
  // Any other picture (a Targa file, a bitmap the header check refused) through the
  // picture reader, nearest texel.
  const BitmapHandle loaded = LoadBitmapFile(name, Width(), Height());
  if (!loaded) {
    LogMessage("DSurface::CopyImageToSurface - D3DXLoadTextureFromFile failed with error %d",
               static_cast<int>(kDDERR_GENERIC));
    ReportDirectXResult(kDDERR_GENERIC);
    return false;
  }
  return CopyBmp(loaded.get(), 0, 0, true);
}

bool DSurface::CreateSurface(const std::string& fileName) {
  if (!GetAccelDrawing()) {
    LogMessage("DSurface::CreateSurface - Need a Direct3D device");
    return false;
  }
  if (fileName.empty()) {
    LogMessage("DSurface::CreateSurface - NULL filnename given");
    return false;
  }
  int width = 0, height = 0;
  std::shared_ptr<Bitmap> bitmap;
  if (!GetImageSize(nullptr, &bitmap, fileName, width, height)) {
    LogMessage("DSurface::CreateSurface - getImageSize failed");
    return false;
  }
  if (!CreateSurface(width, height, kOffscreen)) {
    LogMessage("DSurface::CreateSurface -  failed to create surface\n");
    return false;
  }
  if (!CopyImageToSurface(bitmap.get(), fileName, false)) {
    LogMessage("DSurface::CreateSurface failed in CopyImageToSurface");
    ReleaseSurface();
    return false;
  }
  return true;
}

bool DSurface::SetSurfaceAlphaColour() {
  if (!m_surface) {
    LogMessage("DSurface::SetSurfaceAlphaColour - The surface has not been created yet.");
    return false;
  }
  if (m_surface->depth != 32) {
    LogMessage("DSurface::SetSurfaceAlphaColour - The fuction only applies to 32 bit surfaces currently.");
    return false;
  }
  LockInfo info;
  if (!Lock(&info)) {
    LogMessage("DSurface::SetSurfaceAlphaColour - Lock returned false");
    return false;
  }
  PixelImage& p = m_surface->pixels;
  for (int y = 0; y < p.Height(); ++y) {
    uint32_t* line = p.Line(y);
    for (int x = 0; x < p.Width(); ++x) line[x] |= 0xFF000000u;
  }
  Unlock();
  return true;
}

bool DSurface::SaveSurface(const std::string& path) {
  if (!m_surface) {
    LogMessage("DSurface::SaveSurface - surface has not been created yet");
    return false;
  }
  const int depth = m_surface->depth;
  if (depth != 16 && depth != 24 && depth != 32) return false;
  LockInfo info;
  if (!Lock(&info)) {
    LogMessage("SaveSurface(): Lock() failed\n");
    return false;
  }
  const PixelImage& p = m_surface->pixels;
  int bits[3] = {8, 8, 8};
  if (depth == 16) {
    GetChannelBits(bits[0], bits[1], bits[2]);
    for (int& b : bits) b = std::clamp(b, 1, 8);
  }
  const bool ok = WriteBmpFile(path, p.Width(), p.Height(), 24, [&](int y, uint8_t* bytes) {
    const uint32_t* line = p.Line(y);
    for (int x = 0; x < p.Width(); ++x) {
      uint32_t rgb[3] = {RedOf(line[x]), GreenOf(line[x]), BlueOf(line[x])};
      if (depth == 16) {
        // The pixel as the 16-bit display holds it, each channel widened again by 8 or 4.
        for (int c = 0; c < 3; ++c) rgb[c] = (rgb[c] >> (8 - bits[c])) * (bits[c] == 5 ? 8 : 4);
      }
      bytes[3 * x] = static_cast<uint8_t>(rgb[2]);
      bytes[3 * x + 1] = static_cast<uint8_t>(rgb[1]);
      bytes[3 * x + 2] = static_cast<uint8_t>(rgb[0]);
    }
    return true;
  });
  Unlock();
  return ok;
}
