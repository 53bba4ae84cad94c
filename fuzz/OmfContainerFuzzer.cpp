// Fuzz target of the OMF container and object layer: each input is written to a file
// of its own, its label read, the container opened, every object and property walked
// and read, the object graph walked from the head, a little of every data value read,
// the sound and picture media of every mob opened and read, the pictures registered, every mob's sources searched, every
// track scanned, and the import's first pass run over the file. A corpus to start
// from: files made by orvix-tool omf make.
#include <cstdint>
#include <string>
#include <vector>

#include "formats/omf/OmfEmbeddedPictures.h"
#include "formats/omf/OmfImportDriver.h"
#include "formats/omf/OmfLowLevelScans.h"
#include "formats/omf/OmfMediaLayer.h"
#include "formats/omf/OmfMobAccess.h"
#include "formats/omf/OmfStreamRefCon.h"
#include "formats/omf/OmfToolkit.h"
#include "formats/omf/OmfToolkitAdditions.h"
#include "formats/omf/OmfVideoMedia.h"
#include "fuzz/FuzzInputFile.h"
#include "media/store/VVideoFrameBuffer.h"
#include "media/store/VVideoSource.h"
#include "timeline/model/ProjectRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz_input::WriteInput("orvix-omf-fuzz", data, size);
  {
    OmfErrorRecord errors;
    OmfStreamRefCon stream(path, &errors, 2);
    OmfContainerLabel label;
    if (stream.OpenStream("rb")) (void)stream.ReadLabel(label);
  }
  OmfSession* session = nullptr;
  if (omfsBeginSession(&session) != OM_ERR_NONE) return 0;
  OmfFile* file = nullptr;
  if (omfsOpenFile(session, path, &file) == OM_ERR_NONE) {
    OmfIterator* it = nullptr;
    omfiIteratorAlloc(file, &it);
    for (const omfObject_t id : omfsAllObjects(file)) {
      char cls[4];
      (void)omfsReadClassID(file, id, cls);
      omfErr_t status = 0;
      int32_t kind = -1;
      (void)PemrickIsAPlainCompositionMob(file, id, &status, &kind);
      int32_t property = 0;
      while (omfiGetNextProperty(it, id, &property) == OM_ERR_NONE) {
        char name[128];
        if (omfiGetPropertyName(file, id, property, sizeof(name), name) != OM_ERR_NONE) continue;
        int32_t v32 = 0;
        (void)omfsReadInt32(file, id, name, &v32);
        char text[64];
        (void)omfsReadString(file, id, name, text, sizeof(text));
        const int32_t n = omfsLengthObjRefArray(file, id, name);
        for (int32_t i = 1; i <= n + 1 && i <= 64; ++i) {
          omfObject_t element = 0;
          (void)omfsGetNthObjRefArray(file, id, name, &element, i);
        }
        uint64_t length = 0;
        if (omfsLengthDataValue(file, id, name, &length) == OM_ERR_NONE && length > 0) {
          uint8_t bytes[256];
          uint64_t read = 0;
          (void)omfsReadDataValue(file, id, name, length / 2, bytes, sizeof(bytes), &read);
        }
      }
    }
    omfiIteratorDispose(file, it);
    omfObject_t head = 0;
    if (omfsGetHeadObject(file, &head) == OM_ERR_NONE) {
      (void)omfiMobMatchAndExecute(file, head, -1, nullptr, [](OmfFile*, omfObject_t, int32_t) { return OM_ERR_NONE; });
    }
    OmfImportOptions options;
    for (const omfObject_t id : omfsAllObjects(file)) {
      omfMobKind_t kind;
      if (omfiMobGetKind(file, id, &kind) == OM_ERR_NONE) {
        OmfMedia* media = nullptr;
        if (omfmMediaOpen(file, id, 1, &media) == OM_ERR_NONE) {
          uint8_t samples[4096];
          int32_t frames = 0, bytes = 0;
          (void)omfmReadDataSamples(media, 64, sizeof(samples), samples, &frames, &bytes);
          omfmMediaClose(media);
        }
        // Picture media: the first frame in each memory format.
        OmfVideoMedia* video = nullptr;
        if (omfmMediaOpen(file, id, 1, &video) == OM_ERR_NONE) {
          for (const int32_t pixel : {kOmfPixelYUV, kOmfPixelRGB}) {
            omfVideoMemOp_t ops[2];
            ops[0].opcode = kOmfVideoOpPixelFormat;
            ops[0].operand[0] = pixel;
            int64_t bytes = 0;
            if (omfmSetVideoMemFormat(video, ops) == OM_ERR_NONE && omfmGotoFrameNumber(video, 1) == OM_ERR_NONE &&
                omfmGetSampleFrameSize(video, 1, &bytes) == OM_ERR_NONE && bytes > 0 && bytes <= (8 << 20)) {
              std::vector<uint8_t> frame(static_cast<size_t>(bytes));
              int32_t frames = 0, read = 0;
              (void)omfmReadDataSamples(video, 1, int32_t(bytes), frame.data(), &frames, &read);
            }
          }
          omfmMediaClose(video);
        }
        omfFindSourceInfo_t info;
        (void)omfiMobSearchSource(file, id, 1, 0, kFileMob, nullptr, &info);
        int16_t channels = 0;
        (void)omfmGetNumChannels(file, id, 1, kOmfDataKindSound, &channels);
      }
      char cls[4];
      if (omfsReadClassID(file, id, cls) == OM_ERR_NONE && (std::string(cls, 4) == "MSLT" || std::string(cls, 4) == "TRAK")) {
        OmfTrackScanArgs a;
        a.file = file;
        a.track = id;
        a.options = &options;
        LowLevelScanTrack(a);
      }
    }
    const Ptr<SortedMasterMobs> masterMobs(new SortedMasterMobs());
    (void)LowLevelScanMasterMobs(*masterMobs, &options, file);
    // The picture registration: DV regions and importer sources, each read once.
    std::vector<Ptr<VMedia>> pictures;
    OmfPictureTarget target;
    target.media = &pictures;
    (void)OmfGetPictureMedia(file, std::u16string(path.begin(), path.end()), target);
    for (const Ptr<VMedia>& m : pictures) {
      if (auto* video = dynamic_cast<VVideoSource*>(m.get()); video != nullptr && video->GetWidth() > 0 &&
                                                            video->GetWidth() <= 8192 && video->GetHeight() <= 8192) {
        const int32_t stride = video->GetWidth() * 2;
        Ptr<VVideoFrameBuffer> buffer(new VVideoFrameBuffer(int64_t(stride) * video->GetHeight(), video->GetWidth(),
                                                            video->GetHeight(), stride));
        buffer->bufferBitsPerPixel = 16;
        (void)video->FillVideoFrameBuffer(buffer, FRAME(0), false);
      }
    }
    omfsCloseFile(file);
    ContainerOfOmfEdls edls;
    (void)OmfImportIntoEdls(path, options, {}, edls, nullptr, masterMobs.get());
  }
  omfsEndSession(session);
  return 0;
}
