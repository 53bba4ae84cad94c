// The progress display the user-interaction service hands out while the status bar
// exists: a long operation shows its text in the status bar's message pane and its
// progress as a bar over it, instead of in a progress dialog. It is never cancelled.
// Any thread; a display that outlives its status bar does nothing.
#pragma once

#include <memory>
#include <mutex>

#include "base/Ptr.h"
#include "runtime/VUI.h"

class CStatusBarDialog;

class CDXStatusBarProgress : public VProgressDisplay {
 public:
  /// What a display knows of its status bar: gone (null) once the bar is destroyed.
  struct Link {
    std::mutex lock;
    CStatusBarDialog* bar = nullptr;
  };

  explicit CDXStatusBarProgress(std::shared_ptr<Link> link);
  ~CDXStatusBarProgress() override;
  const char* GetClassName() const override { return "CDXStatusBarProgress"; }

  /// A new display of the status bar reached through `link`.
  static Ptr<VProgressDisplay> CreateStatusBarProgress(const std::shared_ptr<Link>& link);

  void BeginStep(const char16_t* text, int64_t total) override;
  void EndStep() override;
  void SetProgressPosition(int64_t position) override;
  void AdvanceStepProgress(int64_t step) override;
  void Start(int64_t total, const char16_t* text) override;
  void SetProgressText(const char16_t* text) override;
  bool IsCancelRequested() override { return false; }

 private:
  template <typename Call>
  void WithBar(Call&& call);

  std::shared_ptr<Link> m_link;
};
