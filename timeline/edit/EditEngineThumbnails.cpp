// Small pictures of a project's video locators, kept beside the project file.
#include <cstring>
#include <string>

#include "base/AutoLockCS.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/LocatorThumbnailSet.h"
#include "timeline/model/EditList.h"
#include "timeline/model/Locator.h"
#include "timeline/model/VClip.h"

namespace {

constexpr int64_t kFramesInside = 10;

std::u16string ThumbnailPath(const std::u16string& project) {
  const std::size_t slash = project.find_last_of(u"\\/");
  const std::size_t dot = project.find_last_of(u'.');
  const bool hasExtension = dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash);
  return (hasExtension ? project.substr(0, dot) : project) + u".thumb";
}

}  // namespace

bool EditEngine::SaveVideoLocatorThumbnails(const char16_t* projectPath, LocatorThumbnailSet* pictures) {
  AutoLockCS lock(m_lock);
  EditProject& project = Current();
  if (project.readOnly || pictures == nullptr || projectPath == nullptr) return false;
  if (pictures->CanDeliverPictures()) {
    SortedTree<Ptr<Locator>>::Position position;
    for (Ptr<Locator> l = project.locators->GetFirst(position); position; l = project.locators->GetNext(position)) {
      if (std::strcmp(l->GetClassName(), "VideoLocator") == 0) pictures->AddPicture(l->GetTime());
    }
    if (pictures->GetCount() == 0 && HasVideoTrack()) {
      const Ptr<EditList> list = GetTrack(0)->GetEditList();
      int32_t changeCount = 0;
      Ptr<VClip> clip;
      EditList::EventPosition position;
      const Ptr<VClip> first = list ? list->GetFirstClipFrom(SAMPLE64(int64_t(0)), &changeCount, &clip, &position)
                                    : Ptr<VClip>();
      if (first) {
        const int64_t perFrame = (int64_t(m_projectSampleRateNumerator) * m_projectFrameRateDenominator) /
                                 (int64_t(m_projectSampleRateDenominator) * m_projectFrameRateNumerator);
        pictures->AddPicture(first->GetStart() + SAMPLE64(kFramesInside * perFrame));
        pictures->AddPicture(first->GetEnd() - SAMPLE64(kFramesInside * perFrame));
      }
    }
  }
  return pictures->Write(ThumbnailPath(projectPath).c_str());
}
