// EditFieldClaim: a tool window's hold on the studio model's edit field (module 9,
// channel 0). While the window is open the field's identifier names it (3 for the clip
// search, 8 for the locator list); the time the user leaves chosen is handed back in the
// field's PTU result. When another requester takes the field over (the identifier
// changes to anything else) the window is asked to close, on the GUI thread.
#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>

#include "base/Ptr.h"
#include "runtime/Sample64.h"

class QObject;
class StudioModelSubscriber;

class EditFieldClaim {
 public:
  /// `onTakenOver` runs on `owner`'s thread when the identifier leaves `identifier`.
  EditFieldClaim(QObject* owner, int32_t identifier, std::function<void()> onTakenOver);
  ~EditFieldClaim();
  EditFieldClaim(const EditFieldClaim&) = delete;
  EditFieldClaim& operator=(const EditFieldClaim&) = delete;

  /// Sets the identifier and subscribes; false (logged as `refusal`) when the model
  /// refuses it. The window works without the protocol then.
  bool Claim(const char* refusal);
  /// The chosen time into the PTU result (the unset time for none).
  void SetResult(const SAMPLE64& time);
  /// Unsubscribes and gives the field back (0) when it still reads the identifier.
  void Release();
  bool IsClaimed() const { return static_cast<bool>(m_subscriber); }

 private:
  QPointer<QObject> m_owner;
  int32_t m_identifier;
  std::function<void()> m_onTakenOver;
  Ptr<StudioModelSubscriber> m_subscriber;
};
