// The capture engine's configuration actions: each listing action empties the list of
// its role, fills it and selects the stored index; actions 0 and 1 configure video and
// audio as a whole through the finer ones.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/DebugFlags.h"
#include "base/Log.h"
#include "base/SDebug.h"
#include "formats/foreign/VCAPT_IMPL.h"
#include "platform/CaptureSource.h"
#include "platform/WinText.h"
#include "runtime/TimeDomain.h"

// Declared ahead of the anonymous namespace so that the name keeps external linkage;
// ListMediaTypes prints the GUID it returns as part of each entry.
GUID CaptureSubtypeGuid(uint32_t fourcc);

namespace {

/// The capture sizes offered for devices other than the Decklink device.
constexpr int32_t kFixedCaptureSizes[16][2] = {{160, 120}, {176, 144}, {240, 176}, {240, 180}, {320, 240},
                                               {352, 240}, {352, 288}, {640, 240}, {640, 288}, {640, 480},
                                               {704, 576}, {720, 240}, {720, 288}, {720, 480}, {720, 576},
                                               {720, 486}};

// Pairs a four-character code with the text shown for it. Both are string literals, so a name
// handed out by CaptureSubtypeName stays valid for the whole run.
struct SubtypeName {
  const char* fourcc;
  const char* name;
};

/// The media subtypes that have a name, by four-character code.
constexpr SubtypeName kCaptureSubtypeNames[] = {
    {"YVU9", "MEDIASUBTYPE_YVU9"}, {"Y411", "MEDIASUBTYPE_Y411"}, {"Y41P", "MEDIASUBTYPE_Y41P"},
    {"YUY2", "MEDIASUBTYPE_YUY2"}, {"YVYU", "MEDIASUBTYPE_YVYU"}, {"UYVY", "MEDIASUBTYPE_UYVY"},
    {"Y211", "MEDIASUBTYPE_Y211"}, {"YV12", "MEDIASUBTYPE_YV12"}, {"I420", "WMMEDIASUBTYPE_I420"},
    {"IF09", "MEDIASUBTYPE_IF09"}, {"CPLA", "MEDIASUBTYPE_CPLA"}, {"MJPG", "MEDIASUBTYPE_MJPG"},
    {"TVMJ", "MEDIASUBTYPE_TVMJ"}, {"WAKE", "MEDIASUBTYPE_WAKE"}, {"CFCC", "MEDIASUBTYPE_CFCC"},
    {"IJPG", "MEDIASUBTYPE_IJPG"}, {"Plum", "MEDIASUBTYPE_Plum"}, {"DVCS", "MEDIASUBTYPE_DVCS"},
    {"DVSD", "MEDIASUBTYPE_DVSD"}, {"MDVF", "MEDIASUBTYPE_MDVF"}, {"RGB5", "MEDIASUBTYPE_RGB555"},
    {"RGB3", "MEDIASUBTYPE_RGB24"}, {"RGB4", "MEDIASUBTYPE_RGB32"}, {"dvsd", "MEDIASUBTYPE_dvsd"},
    {"dvhd", "MEDIASUBTYPE_dvhd"}, {"dvsl", "MEDIASUBTYPE_dvsl"},
};

// Searches the table from the top and returns null for a code without a name, which ListMediaTypes
// takes as a sign to leave the type out. The comparison respects case: "DVSD" and "dvsd" are
// separate entries with separate names.
const char* CaptureSubtypeName(uint32_t fourcc) {
  for (const SubtypeName& s : kCaptureSubtypeNames)
    if (plat::FourCC(s.fourcc) == fourcc) return s.name;
  return nullptr;
}

// Compares whole entries exactly, case and spacing included. The listing methods call it before
// AddString, so that capabilities differing only in something the text does not show give one row.
bool CaptureListHas(VCAPT_LISTBOX& list, const std::u16string& text) {
  std::u16string entry;
  for (int32_t i = 0, n = list.GetCount(); i < n; ++i) {
    list.GetText(i, entry);
    if (entry == text) return true;
  }
  return false;
}

std::u16string CaptureWide(const char* text) { return plat::Utf8ToUtf16(text); }

/// Selects `index` in `list`, 0 when it is negative or not below the count.
int32_t SelectCaptureEntry(VCAPT_LISTBOX& list, int32_t index) {
  // An empty list also ends up with index 0, so a result of 0 does not prove that there is an
  // entry to read.
  if (index < 0 || index >= list.GetCount()) index = 0;
  list.SetCurSel(index);
  return index;
}

bool NameHasDecklink(const std::u16string& name) {
  std::string lower = plat::Utf16ToUtf8(name);
  // The lambda takes an unsigned char because std::tolower is undefined for negative values, which
  // the bytes of a non-ASCII name would be where char is signed.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return lower.find("decklink") != std::string::npos;
}

}  // namespace

// Bounds the index from above only: with three entries 3 becomes 0, but -1 goes to SetCurSel and
// back to the caller unchanged. A caller that reads the entry afterwards must therefore check for
// a negative index, as ListAudioInputs does.
int32_t VCAPT_IMPL::SelectClamped(VCAPT_LISTBOX& list, int32_t index) {
  if (index >= list.GetCount()) index = 0;
  list.SetCurSel(index);
  return index;
}

// The finer actions take their index from the first word of the record, while actions 0 and 1 read
// five words, so the length the caller must supply depends on the action. Failures arrive in two
// ways, as a returned code or as a Thrown, and both end as 0; an exception of another type passes
// through to the caller.
int VCAPT_IMPL::configaction(int action, bool reenumerate, int* parameters, char16_t* deviceName) {
  dshr::HRESULT hr = dshr::S_OK;
  try {
    switch (action) {
      case 0: hr = VideoConfiguration(reenumerate, parameters, deviceName); break;
      case 1: hr = AudioConfiguration(reenumerate, parameters); break;
      case 2: hr = ListStandards(parameters); break;
      case 3: hr = ListAudioInputs(parameters); break;
      case 4: hr = ListMediaTypes(parameters); break;
      case 5: hr = ListAudioFormatsAction(parameters); break;
      case 6: hr = ListSizes(parameters); break;
      case 7:
      case 8:
      case 9:
      case 11:
        // Driver dialogs and property pages: the devices of this system have none.
        LogMessage("VCAPT_IMPL::configaction - no driver dialog on this system");
        return 0;
      case 10: hr = ListInputs(parameters); break;
      case 12: hr = ApplyRecordLevel(parameters); break;
      default:
        LogMessage("VCAPT_IMPL::configaction - unknown action %d", action);
        return 0;
    }
  } catch (const Thrown& t) {
    LogMessage("HRESULT %8.8x %.200s", uint32_t(t.hr), dshr::GetDirectShowErrorText(t.hr));
    return 0;
  }
  return dshr::Failed(hr) ? 0 : 1;
}

// The record holds the indices of device, standard, media type, size and input, in that order. The
// result is that of open, or success when the engine was open already; codes returned by the
// listing calls do not enter it, so a device whose inputs cannot be switched still configures
// successfully. A Thrown from one of them does end the whole action.
dshr::HRESULT VCAPT_IMPL::VideoConfiguration(bool reenumerate, const int* p, char16_t* deviceName) {
  const SDebug& flag = debugflags::VideoCaptureSettings;
  flag.Debug("\n------------------------- Start video capture config --------------------------------");
  if (p == nullptr) ZeroThrow(__LINE__, p);
  m_deviceIndex = p[0];
  bool enumerate = reenumerate;
  {
    // The flag is tested and set under one lock, so two callers cannot both find it clear and both
    // take the first enumeration.
    std::lock_guard<std::mutex> lock(SharedLock());
    enumerate = enumerate || !DevicesEnumerated();
    if (enumerate) DevicesEnumerated() = true;
  }
  if (enumerate) {
    VCAPT_LISTBOX& list = *m_lists[kVideoDeviceList];
    list.ResetContent();
    const std::vector<std::u16string> names = plat::ListVideoCaptureDevices();
    // The list has been emptied by now and stays so; configaction turns the throw into 0.
    if (names.empty()) Throw(__LINE__, dshr::E_ABORT);
    flag.Debug("Devices:");
    {
      // A list built afresh names the Decklink device afresh: a card gone from it is
      // no longer taken for one.
      std::lock_guard<std::mutex> lock(SharedLock());
      DecklinkIndexSlot() = -1;
    }
    for (size_t i = 0; i < names.size(); ++i) {
      flag.Debug("\t%s", plat::Utf16ToUtf8(names[i]).c_str());
      if (NameHasDecklink(names[i])) {
        std::lock_guard<std::mutex> lock(SharedLock());
        // The list was emptied before the loop, so i is also the row of the device. When several
        // names match, the last one is kept.
        DecklinkIndexSlot() = int32_t(i);
      }
      list.AddString(names[i]);
    }
    // At least one name was added above, so row 0 exists as the fallback.
    if (m_deviceIndex < 0 || m_deviceIndex >= list.GetCount()) m_deviceIndex = 0;
    flag.Debug("Chosen device is: %d", m_deviceIndex);
    list.SetCurSel(m_deviceIndex);
    list.GetText(m_deviceIndex, m_videoDeviceName);
  }
  if (deviceName != nullptr) {
    // One place is kept for the terminator: a name of 300 characters is cut to 255 and the zero
    // goes to deviceName[255], the last place of the caller's buffer.
    const size_t n = std::min<size_t>(m_videoDeviceName.size(), kVcaptDeviceNameLength - 1);
    std::copy_n(m_videoDeviceName.data(), n, deviceName);
    deviceName[n] = 0;
  }
  // Each listing method reads its index as p[0], so the record is passed shifted to the word that
  // belongs to it.
  ListStandards(p + 1);
  ListSizes(p + 3);
  // The listing calls above may have replaced an index by 0. The values of the record are put back
  // here, before open is called; the media type and input indices are bounded once more by their
  // own listing calls further down.
  m_standardIndex = p[1];
  m_mediaTypeIndex = p[2];
  m_sizeIndex = p[3];
  m_inputIndex = p[4];
  dshr::HRESULT result = dshr::S_OK;
  bool failed = false;
  // An engine that is already open is left as it is; only the lists and indices are renewed.
  if (!m_open.load()) {
    const int32_t r = open();
    if (r != 0) {
      LogMessage("VCAPT_IMPL::configuration - failed in open with a HRESULT of %d", r);
      result = r;
      failed = true;
    }
  }
  // ListMediaTypes throws while m_videoSource is null, so it has to come after the attempt to
  // open, unlike the standards and sizes, which fetch their device by index.
  ListMediaTypes(p + 2);
  ListInputs(p + 4);
  // The close waits until the two lists above have been filled; the code returned is still the one
  // from open.
  if (failed) close();
  flag.Debug("------------------------- End video capture config -------------------------");
  return result;
}

// The record holds the device, the input, a word not read here, the record level in percent and
// the audio offset. Every call first returns the format to 48000 Hz, 16-bit stereo. Device -1
// means no audio: the inputs are then left empty and the level is only stored, both with success.
dshr::HRESULT VCAPT_IMPL::AudioConfiguration(bool reenumerate, const int* p) {
  const SDebug& flag = debugflags::AudioCaptureSettings;
  flag.Debug("\n------------------------- Start audio capture config -------------------------");
  flag.Debug("params = %x", uint32_t(reinterpret_cast<uintptr_t>(p)));
  if (p == nullptr) ZeroThrow(__LINE__, p);
  m_audioChannels = 2;
  m_audioRate = 48000;
  m_audioBits = 16;
  m_audioDeviceIndex = std::max(p[0], -1);
  if (reenumerate) {
    VCAPT_LISTBOX& list = *m_lists[kAudioDeviceList];
    list.ResetContent();
    list.AddString(u"-- No audio --");
    const std::vector<std::u16string> names = plat::ListAudioCaptureDevices();
    if (names.empty()) Throw(__LINE__, dshr::E_ABORT);
    flag.Debug("\nAudio Capture Devices:");
    for (const std::u16string& name : names) {
      flag.Debug("\t%s", plat::Utf16ToUtf8(name).c_str());
      // Names are added even when two are equal, because row n + 1 must remain device n.
      list.AddString(name);
    }
    // The first row is the "no audio" entry, so the count less one is the number of devices. With
    // two devices the count is 3: index 2 falls back to 0, index 1 selects row 2, and -1 selects
    // row 0.
    if (m_audioDeviceIndex >= list.GetCount() - 1) m_audioDeviceIndex = 0;
    flag.Debug("Chosen device is: %d", m_audioDeviceIndex);
    list.SetCurSel(m_audioDeviceIndex + 1);
    list.GetText(m_audioDeviceIndex + 1, m_audioDeviceName);
  }
  // Must run before ApplyRecordLevel, which enables the pin at m_audioInputIndex and mutes the
  // others; this call sets that index.
  ListAudioInputs(p + 1);
  const dshr::HRESULT hr = ApplyRecordLevel(p + 3);
  m_audioOffset = p[4];
  flag.Debug("------------------------- End audio capture config -------------------------");
  return hr;
}

// Without a device the list keeps its old content and the action succeeds. Without an analog
// decoder the list gets a single line of explanation, and the stored index is not touched.
dshr::HRESULT VCAPT_IMPL::ListStandards(const int* p) {
  if (p == nullptr) ZeroThrow(__LINE__, p);
  std::shared_ptr<plat::VideoCaptureDevice> source = GetSharedVideoFilter(m_deviceIndex);
  if (!source) return dshr::S_OK;
  VCAPT_LISTBOX& list = *m_lists[kStandardList];
  list.ResetContent();
  if (!source->HasAnalogDecoder()) {
    list.AddString(u"FORMAT CAN NOT BE CHANGED");
    return dshr::S_OK;
  }
  // The device is asked by setting each standard in turn; those it accepts form the list. This
  // leaves it on the last one accepted, not on the one selected, hence the second pass below.
  for (size_t i = 0; i < std::size(plat::kAnalogStandards); ++i)
    if (source->SetStandard(plat::kAnalogStandards[i])) list.AddString(CaptureWide(plat::kAnalogStandardNames[i]));
  m_standardIndex = SelectClamped(list, p[0]);
  int32_t accepted = 0;
  // Sets the standards again and stops at the selected one, which then stays in force. Only
  // accepted standards are counted, to match the rows: if the device takes the first, third and
  // fourth and row 1 is selected, the first makes the count 1, the second is refused, and the
  // third matches and ends the loop.
  for (uint32_t standard : plat::kAnalogStandards)
    if (source->SetStandard(standard) && accepted++ == m_standardIndex) break;
  return dshr::S_OK;
}

dshr::HRESULT VCAPT_IMPL::ListAudioInputs(const int* p) {
  const SDebug& flag = debugflags::AudioCaptureSettings;
  flag.Debug("\n----- Get audio capture sources -----");
  if (p == nullptr) ZeroThrow(__LINE__, p);
  VCAPT_LISTBOX& list = *m_lists[kAudioInputList];
  list.ResetContent();
  // With no audio device the list stays empty, and the input index and name of the previous device
  // are kept.
  if (m_audioDeviceIndex < 0) return dshr::S_OK;
  std::shared_ptr<plat::AudioCaptureDevice> source = GetSharedAudioFilter(m_audioDeviceIndex);
  if (!source) ZeroThrow(__LINE__, nullptr);
  flag.Debug("Input sources");
  for (const std::u16string& pin : source->InputPins()) {
    flag.Debug("\t%s", plat::Utf16ToUtf8(pin).c_str());
    list.AddString(pin);
  }
  m_audioInputIndex = SelectClamped(list, p[0]);
  // The name is that of the input selected (an index out of range selects the first).
  if (m_audioInputIndex >= 0 && m_audioInputIndex < list.GetCount()) {
    list.GetText(m_audioInputIndex, m_audioInputName);
    if (m_audioInputName.size() > 64) m_audioInputName.resize(64);
  }
  flag.Debug("----- End get audio capture sources -----");
  return dshr::S_OK;
}

// The stored index is a row of this list, not a position in MediaTypes(): types without a name are
// left out, and types of one subtype share a row. UYVY in two sizes, an unnamed type and then YUY2
// give row 0 for UYVY and row 1 for YUY2.
dshr::HRESULT VCAPT_IMPL::ListMediaTypes(const int* p) {
  if (p == nullptr) ZeroThrow(__LINE__, p);
  if (!m_videoSource) ZeroThrow(__LINE__, nullptr);
  VCAPT_LISTBOX& list = *m_lists[kMediaTypeList];
  list.ResetContent();
  for (const plat::CaptureVideoCapability& type : m_videoSource->MediaTypes()) {
    const char* name = CaptureSubtypeName(type.subtype);
    if (name == nullptr) continue;
    const GUID g = CaptureSubtypeGuid(type.subtype);
    uint32_t words[4];
    // Copied rather than cast, which keeps clear of the aliasing rules. The GUID is printed as
    // four 32-bit words as they lie in memory, so the text differs from the usual dashed form.
    std::memcpy(words, &g, sizeof words);
    char text[256];
    std::snprintf(text, sizeof text, "%s %s [%8.8x %8.8x %8.8x %8.8x]", name, std::string(60, ' ').c_str(), words[0],
                  words[1], words[2], words[3]);
    const std::u16string entry = CaptureWide(text);
    if (!CaptureListHas(list, entry)) list.AddString(entry);
  }
  m_mediaTypeIndex = SelectCaptureEntry(list, p[0]);
  return dshr::S_OK;
}

// False means that the pin cannot list its capabilities; the list is then untouched and the caller
// falls back to the media types. A pin that can, but reports none, gives true and an empty list,
// with no fallback.
bool VCAPT_IMPL::ListAudioFormats(VCAPT_LISTBOX& list, plat::AudioCaptureDevice& pin) {
  if (!pin.HasStreamConfig()) return false;
  list.ResetContent();
  for (const plat::CaptureAudioCapability& c : pin.Capabilities()) {
    char text[64];
    std::snprintf(text, sizeof text, "PCM %d %dHz %d-bit", c.channels, c.rate, c.bits);
    LogMessage("Audio Capture Setting %d %d %d ", c.channels, c.rate, c.bits);
    const std::u16string entry = CaptureWide(text);
    if (!CaptureListHas(list, entry)) {
      list.AddString(entry);
      debugflags::AudioCaptureSettings.Debug("%s", text);
    }
  }
  return true;
}

// Only fills the list: no row is selected, and the stored channels, rate and bits stay as they
// were.
dshr::HRESULT VCAPT_IMPL::ListAudioFormatsAction(const int* p) {
  const SDebug& flag = debugflags::AudioCaptureSettings;
  flag.Debug("\n----- Get audio capture formats -----");
  if (p == nullptr) ZeroThrow(__LINE__, p);
  VCAPT_LISTBOX& list = *m_lists[kAudioFormatList];
  list.ResetContent();
  if (m_audioDeviceIndex < 0) return dshr::S_OK;
  std::shared_ptr<plat::AudioCaptureDevice> source = GetSharedAudioFilter(m_audioDeviceIndex);
  if (!source) ZeroThrow(__LINE__, nullptr);
  if (!ListAudioFormats(list, *source)) {
    for (const plat::CaptureAudioCapability& c : source->MediaTypes()) {
      char text[64];
      std::snprintf(text, sizeof text, "PCM %d %dHz %d-bit", c.channels, c.rate, c.bits);
      const std::u16string entry = CaptureWide(text);
      if (CaptureListHas(list, entry)) continue;
      list.AddString(entry);
      flag.Debug("%s", text);
    }
  }
  flag.Debug("\n----- End get audio capture formats -----");
  return dshr::S_OK;
}

dshr::HRESULT VCAPT_IMPL::ListSizes(const int* p) {
  if (p == nullptr) ZeroThrow(__LINE__, p);
  // The Decklink device is listed by its own capabilities, with bit depth and rate in each row;
  // other devices get the plain sizes below.
  if (IsDecklinkDevice()) return ListDeviceSizes(m_deviceIndex, p[0]) != 0 ? dshr::S_OK : dshr::E_FAIL;
  std::shared_ptr<plat::VideoCaptureDevice> source = vgetsource(m_deviceIndex);
  if (!source) ZeroThrow(__LINE__, nullptr);
  VCAPT_LISTBOX& list = *m_lists[kSizeList];
  list.ResetContent();
  // Cleared so that the search for the tallest type starts afresh; a device without media types
  // leaves all three at 0.
  m_captureWidth = 0;
  m_captureHeight = 0;
  m_captureBits = 0;
  char text[64];
  for (const plat::CaptureVideoCapability& type : source->MediaTypes()) {
    // The tallest type gives the capture size, and the first one wins among equals: 720 x 480, 720
    // x 576 and 768 x 576 give 720 x 576. The row selected at the end does not change it.
    if (type.height > m_captureHeight) {
      m_captureWidth = type.width;
      m_captureHeight = type.height;
      m_captureBits = type.bitCount;
    }
    // Each type is reduced to one of three full-size rows: 480 and 486 keep their height, while
    // any other, 240 for example, counts as 576.
    const int32_t height = type.height == 480 || type.height == 486 ? type.height : 576;
    std::snprintf(text, sizeof text, "%d x %d", 720, height);
    if (!CaptureListHas(list, CaptureWide(text))) list.AddString(CaptureWide(text));
  }
  for (int32_t i = 0; i < 16; ++i) {
    std::snprintf(text, sizeof text, "%d x %d", kFixedCaptureSizes[i][0], kFixedCaptureSizes[i][1]);
    if (!CaptureListHas(list, CaptureWide(text))) list.AddString(CaptureWide(text));
    if (i == p[0]) LogMessage("Selected size %d %d %d", i, kFixedCaptureSizes[i][0], kFixedCaptureSizes[i][1]);
  }
  m_sizeIndex = SelectClamped(list, p[0]);
  return dshr::S_OK;
}

// Returns 1 once the device has reported at least one capability, even if the filters leave the
// list empty; ListSizes turns 0 into E_FAIL.
int32_t VCAPT_IMPL::ListDeviceSizes(int32_t deviceIndex, int32_t wanted) {
  std::shared_ptr<plat::VideoCaptureDevice> source = GetSharedVideoFilter(deviceIndex);
  if (!source) {
    LogMessage("Failed to get an outpin from the video capture device");
    return 0;
  }
  if (!source->HasStreamConfig()) {
    LogMessage("Failed to get stream config");
    return 0;
  }
  VCAPT_LISTBOX& list = *m_lists[kSizeList];
  list.ResetContent();
  const int32_t systemRate = CurrentTimeDomain().GetFrameRate().GetRoundedRate();
  // The any-bit-depth option overrides the restriction to standard definition.
  const bool standardOnly = m_standardDefinitionOnly && !m_anyBitDepth;
  int32_t read = 0;
  for (const plat::CaptureVideoCapability& c : source->Capabilities()) {
    ++read;
    if (!m_anyBitDepth && c.bitCount != 16) continue;
    // Keeps 720-wide modes from 25 up to but not including 30 fps, and takes height 576 exactly
    // when the system runs at 25. At 25 that admits 720 x 576 at 25 fps and drops 720 x 486 at
    // 29.97; at a system rate of 30 it is the other way round.
    if (standardOnly &&
        !(c.width == 720 && c.frameRate >= 25 && c.frameRate < 30 && (c.height == 576) == (systemRate == 25)))
      continue;
    // The wanted index is a position in the list as shown.
    const int32_t position = list.GetCount();
    char size[32], text[96];
    std::snprintf(size, sizeof size, "%d x %d", c.width, c.height);
    // The bit count is per pixel, and 4:2:2 video has two samples per pixel, so half of it is the
    // sample depth: 16 is shown as "8 bit", 20 as "10 bit".
    std::snprintf(text, sizeof text, "%12s %d bit %.2f fps", size, c.bitCount / 2, c.frameRate);
    list.AddString(CaptureWide(text));
    // Under the standard-definition restriction every row that gets here is 720 wide, so each one
    // sets the parameters and the last one stands, whichever row was wanted. Otherwise only the
    // wanted row sets them.
    if ((standardOnly && c.width == 720) || position == wanted) {
      m_captureWidth = c.width;
      m_captureHeight = c.height;
      m_captureBits = c.bitCount;
      m_frameRate = c.frameRate;
      LogMessage("Setting capture parameters to %dx%d %f fps", c.width, c.height, c.frameRate);
    }
  }
  // The count is final only after the loop, so the bound is applied here: -1 or an index beyond
  // the rows shown selects the first.
  m_sizeIndex = wanted == -1 || wanted >= list.GetCount() ? 0 : wanted;
  list.SetCurSel(m_sizeIndex);
  return read > 0 ? 1 : 0;
}

dshr::HRESULT VCAPT_IMPL::ListInputs(const int* p) {
  if (p == nullptr) ZeroThrow(__LINE__, p);
  VCAPT_LISTBOX& list = *m_lists[kInputList];
  // On failure the list shows one line of explanation and m_inputIndex keeps its value. Action 10
  // then reports 0, while VideoConfiguration carries on.
  if (!SetupCrossBarClass()) {
    LogMessage("VCAPT_IMPL::configaction - unable to setup crossbar class");
    list.ResetContent();
    list.AddString(u"UNABLE TO CHANGE INPUT");
    return dshr::E_FAIL;
  }
  list.ResetContent();
  for (int32_t i = 0; i < m_crossbarInputCount; ++i) {
    // Zeroed on every turn, so a label that is not filled in reads as an empty string and not as
    // the one before it.
    char16_t label[520] = {};
    m_crossbar->GetInputLabel(i, label, std::size(label));
    list.AddString(label);
  }
  m_inputIndex = SelectCaptureEntry(list, p[0]);
  return dshr::S_OK;
}

dshr::HRESULT VCAPT_IMPL::ApplyRecordLevel(const int* p) {
  const SDebug& flag = debugflags::AudioCaptureSettings;
  flag.Debug("\n----- Set audio record level -----");
  if (p == nullptr) ZeroThrow(__LINE__, p);
  // The percentage becomes a factor, 75 giving 0.75. It is stored before the device check, so the
  // level is kept even when no audio device is chosen.
  m_recordLevel = double(p[0]) / 100.0;
  if (m_audioDeviceIndex < 0) return dshr::S_OK;
  std::shared_ptr<plat::AudioCaptureDevice> source = GetSharedAudioFilter(m_audioDeviceIndex);
  if (!source) ZeroThrow(__LINE__, nullptr);
  // A pin whose mixer refuses fails the action, whichever pin it is; without any
  // mixer the level cannot be set at all.
  bool anyMixer = false, refused = false;
  const std::vector<std::u16string> pins = source->InputPins();
  for (int32_t ordinal = 0; ordinal < int32_t(pins.size()); ++ordinal) {
    const bool chosen = ordinal == m_audioInputIndex;
    const bool mixer = source->HasInputMixer(ordinal);
    flag.Debug("Audio pin %.256s %s res= %x", plat::Utf16ToUtf8(pins[size_t(ordinal)]).c_str(),
               chosen ? "enabled" : "disabled", uint32_t(mixer ? dshr::S_OK : dshr::E_NOINTERFACE));
    if (!mixer) continue;
    anyMixer = true;
    // Enabling and setting the level are both attempted on every pin with a mixer, and a refusal
    // is only noted, so that one refusing pin does not leave the pins after it unmuted.
    const bool enabled = source->EnableInput(ordinal, chosen);
    const bool level = source->SetMixLevel(ordinal, chosen ? m_recordLevel : 0.0);
    source->MixLevel(ordinal);
    if (!enabled || !level) refused = true;
  }
  flag.Debug("----- End set audio record level -----");
  if (refused) return dshr::E_FAIL;
  // A device without input pins has nothing to set and succeeds. With pins, one mixer among them
  // is enough, even if it is not on the chosen pin.
  return anyMixer || pins.empty() ? dshr::S_OK : dshr::E_NOINTERFACE;
}
