#include "timeline/edit/EditProject.h"

#include <cstring>

#include "media/store/VContext.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/ADRNode.h"
#include "timeline/model/GroupTrack.h"
#include "timeline/model/Locator.h"
#include "timeline/model/ProjectRecords.h"

EditProject::EditProject() = default;
EditProject::~EditProject() = default;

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
}
