// The media that stand for an OMF master-mob track: a sound that plays the pieces of
// file-mob media that the master mob's source clips name, one after another, so that
// composition clips pointing at the master mob play like clips of any other sound.
// Each piece starts at an offset into its media and runs for a length (0: to the end of
// the media), both in edit units of the piece's rate; the conversions to samples are
// exact (128-bit intermediates).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/Ptr.h"
#include "formats/omf/OmfMasterMobEmulator.h"
#include "media/store/VSound.h"
#include "media/store/VVideoSource.h"

class VDataPush;

/// A sound that came from an OMF file.
class OmfAudioSource : public VSound {
 public:
  ~OmfAudioSource() override;
};

class OmfMasterMobAudioSource : public OmfAudioSource {
 public:
  OmfMasterMobAudioSource();
  ~OmfMasterMobAudioSource() override;
  const char* GetClassName() const override { return "OmfMasterMobAudioSource"; }

  /// Appends a piece over `media` (always true); the media takes the source key.
  bool AddChannel(const Ptr<VMedia>& media, int32_t prefix, uint32_t major, uint32_t minor, int32_t track,
                  int32_t startOffset, int32_t rateNumerator, int32_t rateDenominator, int32_t length);

  bool GetFilename(char16_t* path) override;
  void GetRate(int32_t& numerator, int32_t& denominator) override;
  int32_t GetNumChannels() override;
  bool FillBufferWithSamples(void* destination, const SAMPLE64& start, int32_t count, int32_t channel,
                             int32_t destinationBytesPerSample) override;
  SAMPLE64 GetLengthInSampleTime() override;
  int64_t GetNumSamples() override;
  int32_t BytesPerSample() override;

  /// Where piece `index` starts in its media and how many samples of it play.
  int64_t StartOffsetSamples(size_t index) const;
  int64_t UsableSamples(size_t index) const;
  size_t ChannelCount() const { return m_channels.size(); }

 private:
  VSound* FirstSound() const;
  std::vector<OmfChannelEntry> m_channels;
};

/// Pictures that came from an OMF file.
class OmfVideoSource : public VVideoSource {
 public:
  ~OmfVideoSource() override;
};

/// The pictures of a master-mob picture track: the frames of its pieces one after
/// another. A piece's start offset and length count frames of its media's own rate
/// (converted exactly from the piece's edit rate); its frames run from its start offset
/// for its length, or to the end of its media, and the frame count uses the same rule.
class OmfMasterMobVideoSource : public OmfVideoSource {
 public:
  OmfMasterMobVideoSource();
  ~OmfMasterMobVideoSource() override;
  const char* GetClassName() const override { return "OmfMasterMobVideoSource"; }

  /// Appends a piece over `media` (always true) and takes its picture format and rate.
  bool AddChannel(const Ptr<VMedia>& media, int32_t prefix, uint32_t major, uint32_t minor, int32_t track,
                  int32_t startOffset, int32_t rateNumerator, int32_t rateDenominator, int32_t length);

  bool GetFilename(char16_t* path) override;
  bool FillVideoFrameBuffer(Ptr<VVideoFrameBuffer> buffer, FRAME frame, bool headerOnly) override;
  bool ReadFrameData(FRAME frame, void* destination) override;
  FRAME GetNumFrames() override;
  bool IsOpen() override { return !m_channels.empty(); }

  /// Where piece `index` starts in its media and how many of its frames play.
  int64_t StartOffsetFrames(size_t index) const;
  int64_t UsableFrames(size_t index) const;
  size_t ChannelCount() const { return m_channels.size(); }

 private:
  /// The piece that plays frame `frame` and the frame of its media; false past the end.
  bool Locate(int64_t frame, VVideoSource** media, int64_t* mediaFrame) const;
  std::vector<OmfChannelEntry> m_channels;
};

/// A count of edit units at rate n/d as samples of the sample rate sn/sd (sn == 0: the
/// project's sample rate): the project frame rate stands for an unset rate (n == -1);
/// scaled exactly; 0 for a zero rate.
int64_t OmfEditUnitsToSamples(int64_t count, int32_t rateNumerator, int32_t rateDenominator,
                              int32_t sampleRateNumerator = 0, int32_t sampleRateDenominator = 1);

/// The media of a master-mob emulator: every piece's file-mob media is looked up
/// through the importer by its foreign identity (a picture piece's track key, then the
/// file mob's). Empty when a piece's media is missing or of the other kind, and without
/// an importer.
Ptr<VMedia> CreateMasterMobMedia(const OmfMasterMobEmulator& emulator, VDataPush* importer);
/// The same with the media looked up by `lookup` (foreign identity to media).
Ptr<VMedia> CreateMasterMobMedia(const OmfMasterMobEmulator& emulator,
                                 const std::function<Ptr<VMedia>(const MediaGuid&)>& lookup);
