/*
 * Decides whether the clip under the play head can be exported by re-wrapping its MPEG frames, and
 * sets up the sink that will write the file. GetExporter is the shared route: the path test, then
 * the virtual Validate, Configure and GetSink, so a derived panel replaces its checks or its sink
 * and keeps the order. Validate also runs when a panel opens, through OnInitDialog, to warn early.
 * The sinks do not belong to the panel, so what is set in them outlasts it.
 */
#include "jobs/ExportMpegOptions.h"

#include <cmath>

#include "base/Log.h"
#include "formats/foreign/LongGopMpegExportDataSource.h"
#include "formats/foreign/MpegExportDataSource.h"
#include "formats/foreign/MxfFileReader.h"
#include "formats/foreign/MxfWrappedMpegExportSink.h"
#include "jobs/ExportOptions.h"
#include "media/store/VVideoSource.h"
#include "platform/WinText.h"
#include "runtime/ConfigSections.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/model/VideoClip.h"
#include "video/MxfFileReaderBase.h"

ExportMpegOptions::ExportMpegOptions(const ExportOptions* chooser) : m_chooser(chooser) {}

MpegExportDataSource& ExportMpegOptions::GetMpegSink() {
  // Built on the first call and kept until the program ends, so the pointer GetSink hands out
  // stays good after the chooser and its panel are destroyed.
  static MpegExportDataSource sink;
  return sink;
}

VAVExportDataSink* ExportMpegOptions::GetSink() { return &GetMpegSink(); }
VAVExportDataSink* ExportD10Options::GetSink() { return &D10ExportDataSource::Instance(); }
VAVExportDataSink* ExportLongGopMpegOptions::GetSink() { return &LongGopMpegExportDataSource::Instance(); }

const char16_t* ExportMpegOptions::GetFileFilter() { return u"Mpeg (*.mpg)|*.mpg"; }
const char16_t* ExportD10Options::GetFileFilter() { return u"Mxf (*.mxf)|*.mxf"; }
const char16_t* ExportLongGopMpegOptions::GetFileFilter() { return u"Mxf (*.mxf)|*.mxf"; }

void ExportMpegOptions::GetD10Format(int32_t* width, int32_t* height, int32_t* code) {
  // Any rounded rate other than 25 takes the 480-line format: 30000/1001 rounds to 30 and gives
  // 720 x 480, and so does a project at 24.
  const bool pal = g_pTimeDomain->GetFrameRate().GetRoundedRate() == 25;
  *width = 720;
  *height = pal ? 576 : 480;
  *code = pal ? kExportD10_625 : kExportD10_525;
}

std::u16string ExportMpegOptions::Validate() {
  if (m_chooser == nullptr) return u"No Clip info";
  const ExportRange& range = m_chooser->GetClipRange();
  if (!range.valid || !range.clip) return u"Video clip not found at playhead";
  if (!range.clip->HasClassName("VideoClip")) return u"Clip is not a video clip";
  // The class name test above makes this cast valid, so it must stay ahead of it.
  const Ptr<VVideoSource> source = static_cast<VideoClip*>(range.clip.get())->GetVideoSource();
  if (!source) return u"video media is offline";
  if (!source->HasClassName("MxfMpegFile")) return u"Media is not IMX Mpeg";
  return {};
}

std::u16string ExportD10Options::Validate() {
  const TimeDomain& domain = *g_pTimeDomain;
  // A zero denominator gives rate 0 and thus a refusal instead of a division by zero. Rounding is
  // to the nearest hertz: 48000000/1001 is about 47952 and is refused.
  const int32_t d = domain.GetSampleRateDenominator();
  const long rate = d == 0 ? 0 : std::lround(double(domain.GetSampleRateNumerator()) / d);
  if (rate != 48000) return u"D10 export: Sample Rate is not 48000";
  return ExportMpegOptions::Validate();
}

std::u16string ExportLongGopMpegOptions::Validate() {
  if (m_chooser == nullptr) return u"No Clip info";
  const ExportRange& range = m_chooser->GetClipRange();
  if (!range.valid || !range.clip) return u"Video clip not found at playhead";
  if (!range.clip->HasClassName("VideoClip")) return u"Clip is not a video clip";
  VideoClip& clip = static_cast<VideoClip&>(*range.clip);
  const Ptr<VVideoSource> source = clip.GetVideoSource();
  if (!source) return u"video media is offline";
  // A positive offset or tail means part of the media is trimmed away. Long-GOP pictures are coded
  // from their neighbours, so a cut inside a group cannot be made by re-wrapping alone.
  if (int64_t(clip.GetSourceOffset().GetSamples()) > 0) return u"The video clip must not be edited: Use Restore Head";
  if (int64_t(clip.GetTailLength().GetSamples()) > 0) return u"The video clip must not be edited: Use Restore Tail";
  char16_t name[260] = {};
  if (!source->GetFilename(name) || name[0] == 0) return u"Could not find filename of clip";
  const std::u16string file = name;
  // A name shorter than four characters gives an empty extension and is refused below; lowering A
  // to Z lets CLIP.MXF pass.
  std::u16string extension = file.size() >= 4 ? file.substr(file.size() - 4) : std::u16string();
  for (char16_t& c : extension) {
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  }
  if (extension != u".mxf") return u"Source media " + file + u": Not an MXF File";
  Ptr<MxfFileReader> reader = MxfFileReader::Create();
  if (!reader) return u"Could not make mxfFileReader";
  if (!reader->Open(file.c_str())) return u"Could not open MXF File";
  if (reader->GetTrackCount(1) <= 0) return u"MXF File contains no media";
  int32_t track = -1, essence = -1;
  // The pair found here selects the track record, the MPEG pattern and the source the sink is
  // told, so the later lookups must keep using the same two values.
  if (!reader->FindTrack(1, 0, &track, &essence)) return u"Could not get essence type of media";
  const MxfTrackRecord* record = reader->GetTrack(essence, track);
  if (record == nullptr || !record->isMpeg) return u"Video Essence of clip is not Mpeg";
  if (!MxfFileReaderBase::IsLongGopPattern(reader->GetMpegPattern(track, essence)))
    return u"Video Essence is not Long Gop Mpeg";
  // Reached after the last check, so a refused clip leaves the sink's source as it was. Configure
  // passes no source, so this call must have run before it.
  LongGopMpegExportDataSource::Instance().SetSourceEssence(file, essence, track);
  return {};
}

std::u16string ExportMpegOptions::OnInitDialog() {
  m_openingText.clear();
  const std::u16string reason = Validate();
  if (reason.empty()) return {};
  m_openingText = u"Mpeg Export: " + reason;
  UserWarning(u"%s", m_openingText.c_str());
  return m_openingText;
}

bool ExportMpegOptions::Configure() {
  int32_t width = 0, height = 0, code = 0;
  GetD10Format(&width, &height, &code);
  MpegExportDataSource& sink = GetMpegSink();
  sink.SetFrameSize(width, height);
  return sink.Initialise(m_path.c_str(), code);
}

bool ExportD10Options::Configure() {
  int32_t width = 0, height = 0, code = 0;
  GetD10Format(&width, &height, &code);
  D10ExportDataSource& sink = D10ExportDataSource::Instance();
  sink.SetFrameSize(width, height);
  return sink.Initialise(m_path.c_str(), code);
}

bool ExportLongGopMpegOptions::Configure() {
  LongGopMpegExportDataSource& sink = LongGopMpegExportDataSource::Instance();
  // The size is fixed and does not follow the project's frame size or rate.
  sink.SetFrameSize(1920, 1080);
  return sink.Initialise(m_path.c_str(), 13);
}

VAVExportDataSink* ExportMpegOptions::GetExporter() {
  m_message.clear();
  if (m_path.empty()) {
    SetMessage(u"No filename specified.");
    return nullptr;
  }
  // The clip is checked again at OK, whatever the opening said. For the long-GOP panel this call
  // also names the source essence before Configure runs.
  const std::u16string reason = Validate();
  if (!reason.empty()) {
    SetMessage(reason);
    UserWarning(u"%s", reason.c_str());
    return nullptr;
  }
  return Configure() ? GetSink() : nullptr;
}

std::u16string ExportMpegOptions::MakeSettingsText() const {
  // Without a path the text is "c:\~0~0~0~0": five fields, so the zeros keep their places.
  return JoinSettingsFields({m_path.empty() ? u"c:\\" : m_path, u"0", u"0", u"0", u"0"});
}

void ExportMpegOptions::OnOK() {
  // The three panels write the same setting, so the last OK replaces the text of the others. An
  // unescaped path of 259 characters makes 267 with its zeros and fits; escapes that double many
  // characters can exceed the limit.
  StoreSettingsText(g_exportSettings.mpegOptions, MakeSettingsText(),
                    "ExportMpegOptions::OnOK: - mpeg export string will be too long not storing");
}
