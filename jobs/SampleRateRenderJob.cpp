#include "jobs/SampleRateRenderJob.h"

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "jobs/VBackgroundTaskManager.h"
#include "media/store/DataSourceManager.h"
#include "media/store/VSound.h"
#include "platform/WinText.h"
#include "runtime/VUI.h"

SampleRateRenderJob::SampleRateRenderJob(const MediaRateRenderRequest& request) : m_request(request) {}

SampleRateRenderJob::~SampleRateRenderJob() = default;

bool SampleRateRenderJob::Run(const Ptr<VProgressDisplay>& progress) {
  m_state = running;
  MediaRateRenderResult result = RenderMediaAtRate(m_request, progress);
  {
    AutoLockCS hold(m_lock);
    m_result = std::move(result);
  }
  m_state = finished;
  return true;
}

MediaRateRenderResult SampleRateRenderJob::GetResult() {
  AutoLockCS hold(m_lock);
  return m_result;
}

Ptr<VSound> SampleRateRenderJob::RenderThroughJobs(const MediaRateRenderRequest& request, std::u16string* error) {
  MediaRateRenderResult result;
  const Ptr<VBackgroundTaskManager> jobs = GetBackgroundTaskManager();
  if (jobs) {
    Ptr<SampleRateRenderJob> job(new SampleRateRenderJob(request));
    jobs->AddTask(Ptr<VBackgroundTask>(job));
    // A render has no time limit: the wait ends when the job does.
    while (!WaitServingUser([&job] { return job->GetState() == finished; }, 1000)) {
    }
    result = job->GetResult();
  } else {
    Ptr<VProgressDisplay> progress;
    CreateProgressDisplay(progress, false);
    result = RenderMediaAtRate(request, progress);
    if (progress) progress->Show(false);
  }
  if (!result.done) {
    if (error != nullptr) *error = result.error;
    return Ptr<VSound>();
  }
  const Ptr<DataSourceManager> store = GetDataSourceManager();
  const Ptr<VSound> sound = PtrCast<VSound>(store ? store->GetMediaFromGuid(result.guid, nullptr, true) : Ptr<VMedia>());
  if (!sound) {
    LogMessage("SampleRateRenderJob: the rendered media %s was not found",
               plat::Utf16ToUtf8(result.guid.ToString()).c_str());
    if (error != nullptr) *error = u"Error in Sample Rate Convert, no media was produced";
  }
  return sound;
}
