#include "timeline/edit/EditProject.h"

#include <atomic>
#include <cstring>
#include <string_view>

#include "base/Log.h"

#include "media/store/VContext.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/ADRNode.h"
#include "timeline/model/GroupTrack.h"
#include "timeline/model/Locator.h"
#include "timeline/model/ProjectRecords.h"

namespace {
std::atomic<uint32_t> g_histories{1};
}  // namespace

EditProject::EditProject() = default;
EditProject::~EditProject() = default;

void EditProject::NewHistory() { history = g_histories.fetch_add(1); }

void EditProject::Reset() {
  if (tracks) {
    TrackList::Position position;
    for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
      track->SetGroupTrack(Ptr<GroupTrack>());
    }
  }
  tracks = Ptr<TrackList>(new TrackList());
  displayedTracks = Ptr<TrackList>(new TrackList());
  modified = 0;
  undoTop = 0;
  undoCount = 0;
  NewHistory();
  displaySet.Clear();
  std::memset(trackSetNames, 0, sizeof(trackSetNames));
  storedRangeValid = 0;
  storedRangeStart = SAMPLE64(int64_t(-1));
  storedRangeEnd = SAMPLE64(int64_t(-1));
  readOnly = 0;
  isBackup = 0;
  locators = Ptr<SortedTree<Ptr<Locator>>>(new SortedTree<Ptr<Locator>>());
  adrTree = Ptr<SortedTree<Ptr<ADRNode>>>(new SortedTree<Ptr<ADRNode>>());
  projectInfo.Release();
  context.Release();
  groupEditClip.Release();
  groupEditState.Release();
  groupEditExtra.Release();
  lockFile.Close();
  recordSeedNames = Ptr<VList<Ptr<CRecordSeedName>>>(new VList<Ptr<CRecordSeedName>>());
  Ptr<CRecordSeedName> video(new CRecordSeedName());
  video->SetName(u"Recorded Video");
  Ptr<CRecordSeedName> audio(new CRecordSeedName());
  audio->SetName(u"Recorded Audio");
  recordSeedNames->AddTail(video);
  recordSeedNames->AddTail(audio);
  nextLinkGroup = 1;
  currentTrack = -1;
  topDisplayedTrack = 0;
  storedDestinationTrack = 0;
  savedDisplayedTracks.Release();
  savedTracks.Release();
  savedUndoCount = 0;
  savedUndoTop = 0;
}

bool EditProject::SetTrackRecordSeedName(int32_t number, const char16_t* name, int64_t take) {
  if (!tracks || number < 0 || number >= tracks->GetCount() || name == nullptr) {
    LogMessage("EditProject::SetTrackRecordSeedName - Unable to get track number %d", number);
    return false;
  }
  const Ptr<VTrack> track = (*tracks)[number];
  Ptr<CRecordSeedName> seed;
  VList<Ptr<CRecordSeedName>>::Position position;
  for (Ptr<CRecordSeedName> s = recordSeedNames->GetFirst(position); position; s = recordSeedNames->GetNext(position)) {
    if (s->GetFlags() == 0 && std::u16string_view(s->GetName()) == std::u16string_view(name)) {
      seed = s;
      break;
    }
  }
  if (!seed) {
    seed = Ptr<CRecordSeedName>(new CRecordSeedName());
    seed->SetName(name);
    recordSeedNames->AddTail(seed);
  }
  seed->SetNextTake(take);
  seed->SetFlags(0);
  track->SetAttachedObject(Ptr<VObject>(seed));
  return true;
}
