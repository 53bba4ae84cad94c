// SampleRateRenderJob: the render of one stretch of a sound at another rate (the
// sample-rate conversion of clips), run on the program's background task manager.
//
// RenderThroughJobs queues the job and waits for it, serving the user's questions
// meanwhile (WaitServingUser); without a manager the render runs on the caller's
// thread. Either way the new media is looked up in the media store by its identity.
#pragma once

#include <atomic>
#include <string>

#include "base/KriticalSection.h"
#include "jobs/VBackgroundTask.h"
#include "media/store/MediaRateRender.h"

class VSound;

class SampleRateRenderJob : public VBackgroundTask {
 public:
  explicit SampleRateRenderJob(const MediaRateRenderRequest& request);
  ~SampleRateRenderJob() override;

  const char* GetClassName() const override { return "SampleRateRenderJob"; }
  const char16_t* GetName() override { return u"Sample Rate Converting"; }
  const char16_t* GetSource() override { return u"Not Converted"; }
  const char16_t* GetDestination() override { return u"Converted"; }
  bool Run(const Ptr<VProgressDisplay>& progress) override;
  bool IsPaused() override { return false; }
  bool IsThrottled() override { return false; }
  State GetState() override { return m_state.load(); }
  uint64_t GetSize() override { return uint64_t(m_request.count); }

  /// The render's answer once the job is finished.
  MediaRateRenderResult GetResult();

  /// The new sound of the request, or empty with the user's message in `error`.
  static Ptr<VSound> RenderThroughJobs(const MediaRateRenderRequest& request, std::u16string* error);

 private:
  MediaRateRenderRequest m_request;
  KriticalSection m_lock;  // the result
  MediaRateRenderResult m_result;
  std::atomic<State> m_state{pending};
};
