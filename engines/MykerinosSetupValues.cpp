#include "engines/MykerinosSetupValues.h"

#include <cmath>

#include "base/VException.h"
#include "engines/MykerinosEngine.h"
#include "platform/DspCard.h"
#include "runtime/ConfigSections.h"

namespace {

[[noreturn]] void InvalidSyncSource() {
  throw NonFatalException(__LINE__, "MykerinosPropDlg", GetVersionString(), u"Invalid SyncSource type selected");
}

}  // namespace

const std::array<MykerinosSetupValues::SyncSource, 8>& MykerinosSetupValues::SyncSources() {
  static const std::array<SyncSource, 8> sources = {{
      {1124, u"Internal", 0},
      {1125, u"Video Sync", 1},
      {1126, u"Word Clock", 2},
      {1127, u"Audio", 4},
      {1128, u"AES 12(Adiana)", 256},
      {1129, u"AES 34(Adiana)", 512},
      {1130, u"AES REF(Adiana)", 1024},
      {1131, u"WordClock(Adiana)", 2048},
  }};
  return sources;
}

int32_t MykerinosSetupValues::ButtonOfSyncSource(int32_t value) {
  for (const SyncSource& s : SyncSources()) {
    if (s.value == value) return s.button;
  }
  InvalidSyncSource();
}

int32_t MykerinosSetupValues::SyncSourceOfButton(int32_t button) {
  for (const SyncSource& s : SyncSources()) {
    if (s.button == button) return s.value;
  }
  InvalidSyncSource();
}

void MykerinosSetupValues::Load() {
  LoadMykerinosConfig();
  inputs = g_mykerinosSettings.inputs;
  outputs = g_mykerinosSettings.outputs;
  maxVirtualTracks = g_mykerinosSettings.playstreams;
  syncSource = g_mykerinosSettings.syncSource;
}

bool MykerinosSetupValues::InRange(const plat::DspCard& card) const {
  return inputs >= 0 && uint32_t(inputs) <= card.LiveInputs() && outputs >= 0 &&
         uint32_t(outputs) <= card.LiveOutputs() && maxVirtualTracks >= 0 &&
         uint32_t(maxVirtualTracks) <= card.PlayStreams();
}

void MykerinosSetupValues::ReadPeakLoad(MykerinosEngine& engine) {
  engine.Restart(inputs, outputs, maxVirtualTracks);
  peakLoad = int32_t(std::lround(engine.GetPeakLoad()));
}

void MykerinosSetupValues::Apply(int32_t checkedButton) {
  syncSource = SyncSourceOfButton(checkedButton);
  LoadMykerinosConfig();
  g_mykerinosSettings.inputs = inputs;
  g_mykerinosSettings.outputs = outputs;
  g_mykerinosSettings.playstreams = maxVirtualTracks;
  g_mykerinosSettings.syncSource = syncSource;
  SaveMykerinosConfig();
}
