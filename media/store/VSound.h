// VSound: the audio interface of the media store.
//
// Every sound answers its sample rate, channel count, sample width and length, and
// delivers the samples of one channel at a position in one of the program's sample
// formats (bytes per sample 1, 2, 3 = signed integers, 4 = float; SampleFormats.h).
// A sound also keeps one component handle per channel, which clips set and clear
// (their waveform profiles); nothing in the media store reads what they point to.
//
// Thread use: FillBufferWithSamples may be called from engine, cache and export
// threads at once. The component list is changed by clips on the thread that edits
// them and is not guarded.
//
// Slots 21 (FillBufferWithSamples) to 30 (GetComponent) follow VMedia's.
#pragma once

#include <cstdint>
#include <vector>

#include "media/store/VMedia.h"

class VSound : public VMedia {
 public:
  VSound();
  ~VSound() override;

  /// "VSound".
  const char* GetClassName() const override;
  int32_t GetMediaType() override;
  /// GetNumSamples at the sound's rate, as a time at the project's sample rate.
  SAMPLE64 GetDuration() override;
  void GetRate(int32_t& numerator, int32_t& denominator) override = 0;
  int32_t GetNumChannels() override;
  bool IsAudio() override;
  Ptr<VObject> GetParentMedia() override;

  // Slots 21 to 30 -----------------------------------------------------------------
  /// Writes `count` samples of `channel` from sample position `start` into
  /// `destination`, in the format `destinationBytesPerSample`.
  virtual bool FillBufferWithSamples(void* destination, const SAMPLE64& start, int32_t count, int32_t channel,
                                     int32_t destinationBytesPerSample) = 0;
  virtual SAMPLE64 GetLengthInSampleTime() = 0;
  /// Sample frames of the sound.
  virtual int64_t GetNumSamples() = 0;
  /// The stored format code: 1, 2, 3 (also 20-bit material) or 4.
  virtual int32_t BytesPerSample() = 0;
  /// Opens the sound on a file. Base: false.
  virtual bool SetFilename(const char16_t* path);
  /// Re-reads the length after the file grew. Base: false.
  virtual bool RereadDuration(const char16_t* path);
  /// Base: true.
  virtual bool IsOpen();
  /// A hint no class acts on.
  virtual void OnHint(uint32_t hint);
  /// Where the sound starts in the media it derives from. Base: 0.
  virtual SAMPLE64 GetSourceOffset();
  /// The component of a channel; empty outside 0 .. allocated length - 1.
  virtual Ptr<VObject> GetComponent(int32_t index);

  /// The format code a copy of the sound is read in: BytesPerSample, or 4 (float)
  /// for samples wider than any format code (64-bit float files).
  int32_t ReadableBytesPerSample() {
    const int32_t bytes = BytesPerSample();
    return bytes > 4 ? 4 : bytes;
  }

  /// Stores the component of a channel, growing the list so that the index fits.
  void SetComponent(int32_t index, const Ptr<VObject>& component);
  /// Slots of the component list (2 for a new sound) and slots in use.
  int32_t GetComponentCapacity() const { return m_allocated; }
  int32_t GetComponentCount() const { return m_used; }

 protected:
  /// Grows the component list to `length` slots; nothing when it is not above the
  /// current length or the list cannot grow.
  void GrowComponents(int32_t length);

  std::vector<Ptr<VObject>> m_components;
  std::vector<uint8_t> m_componentFlags;
  int32_t m_used = 0;
  int32_t m_allocated = 2;
  int32_t m_growthStep = 4;
  bool m_growable = true;
  Ptr<VObject> m_parent;
};
