#include "gui/draw/CDXStatusBarProgress.h"

#include <string>

#include "gui/draw/CStatusBarDialog.h"

CDXStatusBarProgress::CDXStatusBarProgress(std::shared_ptr<Link> link) : m_link(std::move(link)) {}

CDXStatusBarProgress::~CDXStatusBarProgress() {
  WithBar([](CStatusBarDialog& bar) { bar.HideProgress(); });
}

Ptr<VProgressDisplay> CDXStatusBarProgress::CreateStatusBarProgress(const std::shared_ptr<Link>& link) {
  return Ptr<VProgressDisplay>(new CDXStatusBarProgress(link));
}

template <typename Call>
void CDXStatusBarProgress::WithBar(Call&& call) {
  if (!m_link) return;
  std::lock_guard<std::mutex> hold(m_link->lock);
  if (m_link->bar != nullptr) call(*m_link->bar);
}

namespace {
std::u16string TextOf(const char16_t* text) { return text != nullptr ? std::u16string(text) : std::u16string(); }
}  // namespace

void CDXStatusBarProgress::BeginStep(const char16_t* text, int64_t total) {
  WithBar([&](CStatusBarDialog& bar) { bar.StartProgress(TextOf(text), total); });
}

void CDXStatusBarProgress::Start(int64_t total, const char16_t* text) {
  WithBar([&](CStatusBarDialog& bar) { bar.StartProgress(TextOf(text), total); });
}

void CDXStatusBarProgress::EndStep() {
  WithBar([](CStatusBarDialog& bar) { bar.FinishProgress(); });
}

void CDXStatusBarProgress::SetProgressPosition(int64_t position) {
  WithBar([&](CStatusBarDialog& bar) { bar.SetProgressPosition(position); });
}

void CDXStatusBarProgress::AdvanceStepProgress(int64_t step) {
  WithBar([&](CStatusBarDialog& bar) { bar.AdvanceProgress(step); });
}

void CDXStatusBarProgress::SetProgressText(const char16_t* text) {
  WithBar([&](CStatusBarDialog& bar) { bar.SetPaneText(1, TextOf(text)); });
}
