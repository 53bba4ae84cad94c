// Picture media for the OMF picture tests: frames and fields that ffmpeg and cjpeg
// make at test time, and OMF files holding them, written through our own toolkit
// calls in the layout docs/omf-properties.md gives.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/omf/OmfMediaLayer.h"
#include "formats/omf/OmfMobAccess.h"
#include "formats/omf/OmfPropertyNames.h"
#include "formats/omf/OmfToolkit.h"
#include "formats/omf/OmfToolkitAdditions.h"
#include "platform/tests/StreamBytes.h"

namespace omf_picture_fixtures {

/// A folder of its own for one test program run, removed when the program ends.
inline const std::filesystem::path& Folder() {
  struct Owned {
    std::filesystem::path path;
    Owned() : path(std::filesystem::temp_directory_path() / ("orvix-omfpic-" + std::to_string(::getpid()))) {
      std::filesystem::create_directories(path);
    }
    ~Owned() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Owned folder;
  return folder.path;
}

inline std::string PathOf(const std::string& name) { return (Folder() / name).string(); }

/// Runs a shell command; its standard output (empty on failure).
inline std::vector<uint8_t> Capture(const std::string& command, int* status = nullptr) {
  std::vector<uint8_t> bytes;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return bytes;
  uint8_t block[65536];
  size_t n = 0;
  while ((n = std::fread(block, 1, sizeof block, pipe)) > 0) bytes.insert(bytes.end(), block, block + n);
  const int rc = ::pclose(pipe);
  if (status != nullptr) *status = rc;
  return bytes;
}

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return StreamBytes<std::vector<uint8_t>>(in);
}

inline constexpr const char* kSource = "-f lavfi -i testsrc=s=720x576:r=25";

/// `frames` frames of the test picture as ffmpeg converts them to `pixfmt`.
inline std::vector<uint8_t> SourceFrames(int frames, const char* pixfmt) {
  return Capture(std::string("ffmpeg -nostdin -v error ") + kSource + " -frames:v " + std::to_string(frames) +
                 " -pix_fmt " + pixfmt + " -f rawvideo -");
}

/// Field `field` ("top" or "bottom") of frame `n` (from 1) of the test picture, as
/// ffmpeg cuts it out, compressed by cjpeg with 4:2:2 sampling.
inline std::vector<uint8_t> JpegField(int n, const char* field, int quality = 95) {
  const std::string ppm = PathOf(std::string(field) + std::to_string(n) + ".ppm");
  if (!std::filesystem::exists(ppm)) {
    Capture(std::string("ffmpeg -nostdin -y -v error ") + kSource + " -vf 'select=eq(n\\," + std::to_string(n - 1) +
            "),field=type=" + field + "' -frames:v 1 -f image2 '" + ppm + "'");
  }
  return Capture("cjpeg -quality " + std::to_string(quality) + " -sample 2x1 '" + ppm + "'");
}

/// A raw DV stream made by ffmpeg; its path ("" when ffmpeg failed).
inline std::string DvFile(const std::string& name, const std::string& arguments) {
  const std::string path = PathOf(name);
  if (!std::filesystem::exists(path)) {
    int status = 0;
    Capture(std::string("ffmpeg -nostdin -y -v error ") + kSource + " " + arguments + " -f dv '" + path + "'", &status);
    if (status != 0) return "";
  }
  return path;
}

/// One picture file mob and its media data object.
struct PictureMob {
  uint32_t id = 1;
  std::string descriptorClass = "JPED";
  std::string dataClass = "JPEG";
  int32_t width = 720;
  int32_t height = 288;
  int32_t layout = 1;  // separate fields
  int32_t length = -1;  // frames; -1 leaves it out
  omfRational_t rate{25, 1};
  std::string compression;  // empty leaves it out
  int32_t subsampling = 2;
  int64_t firstFrameOffset = -1;
  int32_t sampled[4] = {-1, -1, -1, -1};  // x, y, width, height
  std::vector<uint8_t> data;
  std::vector<uint32_t> index;  // JPEG frame starts; empty leaves it out
  bool sound = false;           // a file mob of 16-bit mono sound instead
};

inline omfUID_t MobId(uint32_t n) {
  omfUID_t id;
  id.prefix = 0x4F5A;
  id.major = n;
  id.minor = n;
  return id;
}

/// Writes an OMF 2.x file of the given file mobs; false when the toolkit refused.
inline bool WritePictureOmf(const std::string& path, const std::vector<PictureMob>& mobs) {
  OmfSession* session = nullptr;
  omfsBeginSession(&session);
  OmfFile* file = nullptr;
  if (omfsCreateFile(session, path, kOmfRev2x, &file) != OM_ERR_NONE) {
    omfsEndSession(session);
    return false;
  }
  omfErr_t s = OM_ERR_NONE;
  omfObject_t head = 0;
  omfsGetHeadObject(file, &head);
  for (const PictureMob& m : mobs) {
    if (m.sound) {
      omfObject_t fileMob = 0;
      OmfMedia* media = nullptr;
      const std::vector<int16_t> samples(4800, 1000);
      if (s == OM_ERR_NONE) s = omfmFileMobNew(file, "sound", omfRational_t{48000, 1}, "WAVE", &fileMob);
      if (s == OM_ERR_NONE) s = omfiMobSetIdentity(file, fileMob, MobId(m.id));
      if (s == OM_ERR_NONE)
        s = omfmAudioMediaCreate(file, 0, 1, fileMob, omfRational_t{48000, 1}, false, 16, 1, &media);
      if (s == OM_ERR_NONE) s = omfmWriteRawData(media, 4800, samples.data(), int32_t(samples.size() * 2));
      if (media != nullptr && omfmMediaClose(media) != OM_ERR_NONE) s = OM_ERR_WRITE;
      continue;
    }
    omfObject_t mob = 0, descriptor = 0, slot = 0, trackDesc = 0, clip = 0, data = 0;
    if (s == OM_ERR_NONE) s = omfsObjectNew(file, "SMOB", &mob);
    if (s == OM_ERR_NONE) s = omfiMobSetIdentity(file, mob, MobId(m.id));
    if (s == OM_ERR_NONE) s = omfsAppendObjRefArray(file, head, kOmfHeadMobs, mob);
    if (s == OM_ERR_NONE) s = omfsObjectNew(file, m.descriptorClass.c_str(), &descriptor);
    if (s == OM_ERR_NONE) s = omfsWriteRational(file, descriptor, "OMFI:MDFL:SampleRate", m.rate);
    if (s == OM_ERR_NONE && m.length >= 0) s = omfsWriteInt32(file, descriptor, "OMFI:MDFL:Length", m.length);
    if (s == OM_ERR_NONE && !m.compression.empty())
      s = omfsWriteString(file, descriptor, "OMFI:DIDD:Compression", m.compression.c_str());
    if (s == OM_ERR_NONE) s = omfsWriteInt32(file, descriptor, "OMFI:DIDD:StoredWidth", m.width);
    if (s == OM_ERR_NONE) s = omfsWriteInt32(file, descriptor, "OMFI:DIDD:StoredHeight", m.height);
    if (s == OM_ERR_NONE) {
      const uint8_t layout = uint8_t(m.layout);
      s = omfsWriteRaw(file, descriptor, "OMFI:DIDD:FrameLayout", "omfi:LayoutType", &layout, 1);
    }
    if (s == OM_ERR_NONE && m.sampled[2] > 0) {
      s = omfsWriteInt32(file, descriptor, "OMFI:DIDD:SampledXOffset", m.sampled[0]);
      if (s == OM_ERR_NONE) s = omfsWriteInt32(file, descriptor, "OMFI:DIDD:SampledYOffset", m.sampled[1]);
      if (s == OM_ERR_NONE) s = omfsWriteInt32(file, descriptor, "OMFI:DIDD:SampledWidth", m.sampled[2]);
      if (s == OM_ERR_NONE) s = omfsWriteInt32(file, descriptor, "OMFI:DIDD:SampledHeight", m.sampled[3]);
    }
    if (s == OM_ERR_NONE && m.firstFrameOffset >= 0)
      s = omfsWriteInt32(file, descriptor, "OMFI:DIDD:FirstFrameOffset", int32_t(m.firstFrameOffset));
    if (s == OM_ERR_NONE && m.descriptorClass == "CDCI") {
      s = omfsWriteInt32(file, descriptor, "OMFI:CDCI:ComponentWidth", 8);
      if (s == OM_ERR_NONE) s = omfsWriteInt32As(file, descriptor, "OMFI:CDCI:HorizontalSubsampling", "omfi:UInt32",
                                                  m.subsampling);
    }
    if (s == OM_ERR_NONE) s = omfsWriteObjRef(file, mob, "OMFI:SMOB:MediaDescription", descriptor);
    // Track 1: the picture, one source clip at the end of the chain.
    if (s == OM_ERR_NONE) s = omfsObjectNew(file, "SCLP", &clip);
    if (s == OM_ERR_NONE) s = omfsWriteString(file, clip, "OMFI:CPNT:DataKind", kOmfDataKindPicture);
    if (s == OM_ERR_NONE) s = omfsWriteLength(file, clip, "OMFI:CPNT:Length", std::max(m.length, 0), false);
    if (s == OM_ERR_NONE) {
      const uint8_t none[12] = {};
      s = omfsWriteRaw(file, clip, "OMFI:SCLP:SourceID", kOmfTypeUID, none, 12);
    }
    if (s == OM_ERR_NONE) s = omfsObjectNew(file, "TRKD", &trackDesc);
    if (s == OM_ERR_NONE) s = omfsWriteInt32As(file, trackDesc, "OMFI:TRKD:TrackID", "omfi:UInt32", 1);
    if (s == OM_ERR_NONE) s = omfsObjectNew(file, "MSLT", &slot);
    if (s == OM_ERR_NONE) s = omfsWriteObjRef(file, slot, "OMFI:MSLT:Segment", clip);
    if (s == OM_ERR_NONE) s = omfsWriteRational(file, slot, "OMFI:MSLT:EditRate", m.rate);
    if (s == OM_ERR_NONE) s = omfsWriteObjRef(file, slot, "OMFI:MSLT:TrackDesc", trackDesc);
    if (s == OM_ERR_NONE) s = omfsAppendObjRefArray(file, mob, kOmfMobSlots, slot);
    // The media data object.
    if (s == OM_ERR_NONE) s = omfsObjectNew(file, m.dataClass.c_str(), &data);
    if (s == OM_ERR_NONE) {
      std::vector<uint8_t> id;
      s = omfsReadRaw(file, mob, kOmfMobId, nullptr, &id);
      if (s == OM_ERR_NONE) s = omfsWriteRaw(file, data, "OMFI:MDAT:MobID", kOmfTypeUID, id.data(), id.size());
    }
    if (s == OM_ERR_NONE) s = omfsWriteDataValue(file, data, "OMFI:IDAT:ImageData", m.data.data(), m.data.size());
    if (s == OM_ERR_NONE && !m.index.empty()) {
      std::vector<uint8_t> bytes(m.index.size() * 4);
      for (size_t i = 0; i < m.index.size(); ++i) omfsFormatValue(file, bytes.data() + 4 * i, 4, &m.index[i]);
      s = omfsWriteRaw(file, data, "OMFI:JPEG:FrameIndex", "omfi:Position32Array", bytes.data(), bytes.size());
    }
    if (s == OM_ERR_NONE) s = omfsAppendObjRefArray(file, head, kOmfHeadMediaData, data);
  }
  const omfErr_t closed = omfsCloseFile(file);
  omfsEndSession(session);
  return s == OM_ERR_NONE && closed == OM_ERR_NONE;
}

/// Two-field JPEG frames of the test picture: frames 1 to `frames`, each the top
/// field's picture then the bottom one's, with the frame index.
inline PictureMob JpegFrames(uint32_t id, int frames) {
  PictureMob m;
  m.id = id;
  m.length = frames;
  m.compression = "JFIF";
  for (int n = 1; n <= frames; ++n) {
    m.index.push_back(uint32_t(m.data.size()));
    for (const char* field : {"top", "bottom"}) {
      const std::vector<uint8_t> jpeg = JpegField(n, field);
      m.data.insert(m.data.end(), jpeg.begin(), jpeg.end());
    }
  }
  return m;
}

/// Peak signal-to-noise ratio of two byte runs of one length (0 when they differ in
/// length, a large value when equal).
inline double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double se = 0;
  for (size_t i = 0; i < n; ++i) se += double(int(a[i]) - int(b[i])) * double(int(a[i]) - int(b[i]));
  return se == 0 ? 999.0 : 10.0 * std::log10(255.0 * 255.0 * double(n) / se);
}

}  // namespace omf_picture_fixtures
