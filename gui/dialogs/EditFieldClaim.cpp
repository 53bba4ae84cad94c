/*
 * Takes hold of one integer parameter of the studio model, watches it and gives it back. Claim
 * writes the identifier and then subscribes; a different value reaching the subscriber queues the
 * owner's callback; Release, also run by the destructor, unsubscribes and clears the field. A set
 * m_subscriber marks the claim as held, and SetResult does nothing without it.
 */
#include "gui/dialogs/EditFieldClaim.h"

#include <QMetaObject>
#include <QObject>

#include "base/Log.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "mixer/StudioModelSubscriber.h"

namespace {

/// Hands a change of the identifier to the owner's thread.
class EditFieldSubscriber : public StudioModelSubscriber {
 public:
  EditFieldSubscriber(QObject* owner, int32_t identifier, std::function<void()> onTakenOver)
      : m_owner(owner), m_identifier(identifier), m_onTakenOver(std::move(onTakenOver)) {}
  const char* GetClassName() const override { return "EditFieldSubscriber"; }
  void IntSubscriber(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t) override {
    if (module != studio::MT_SYSTEM || channel != 0 || parameter != studio::EDIT_FIELD_IDENTIFIER) return;
    if (value == m_identifier || !m_owner) return;
    // The queued call may run after this subscriber is gone, so it carries its own copies. The
    // owner is tested again at that point, as it may have been destroyed in between.
    const QPointer<QObject> owner = m_owner;
    const std::function<void()> act = m_onTakenOver;
    QMetaObject::invokeMethod(
        owner.data(), [owner, act] { if (owner && act) act(); }, Qt::QueuedConnection);
  }

 private:
  QPointer<QObject> m_owner;
  int32_t m_identifier;
  std::function<void()> m_onTakenOver;
};

}  // namespace

EditFieldClaim::EditFieldClaim(QObject* owner, int32_t identifier, std::function<void()> onTakenOver)
    : m_owner(owner), m_identifier(identifier), m_onTakenOver(std::move(onTakenOver)) {}

EditFieldClaim::~EditFieldClaim() { Release(); }

bool EditFieldClaim::Claim(const char* refusal) {
  StudioModel& model = StudioModel::Instance();
  if (!model.IsStarted() ||
      !model.SetIntParameter(studio::MT_SYSTEM, 0, studio::EDIT_FIELD_IDENTIFIER, m_identifier)) {
    LogMessage("%s", refusal);
    return false;
  }
  m_subscriber = Ptr<StudioModelSubscriber>(new EditFieldSubscriber(m_owner.data(), m_identifier, m_onTakenOver));
  model.SubscribeIntParameter(studio::MT_SYSTEM, 0, studio::EDIT_FIELD_IDENTIFIER, m_subscriber);
  return true;
}

void EditFieldClaim::SetResult(const SAMPLE64& time) {
  StudioModel& model = StudioModel::Instance();
  if (!m_subscriber || !model.IsStarted()) return;
  model.SetPtuParameter(studio::MT_SYSTEM, 0, studio::EDIT_FIELD_PTU_RESULT,
                        time.IsUndefined() ? SAMPLE64::Undefined().GetPtu() : time.GetPtu());
}

void EditFieldClaim::Release() {
  if (!m_subscriber) return;
  StudioModel& model = StudioModel::Instance();
  // Unsubscribing comes first: the 0 written below differs from the identifier and would otherwise
  // come back as a takeover.
  model.UnsubscribeIntParameter(studio::MT_SYSTEM, 0, studio::EDIT_FIELD_IDENTIFIER, m_subscriber);
  m_subscriber = nullptr;
  // With identifier 3, a field that now reads 8 belongs to another requester and is left alone.
  if (model.IsStarted() && model.GetIntParameter(studio::MT_SYSTEM, 0, studio::EDIT_FIELD_IDENTIFIER) == m_identifier) {
    model.SetIntParameter(studio::MT_SYSTEM, 0, studio::EDIT_FIELD_IDENTIFIER, 0);
  }
}
