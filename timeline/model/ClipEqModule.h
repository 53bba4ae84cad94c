// ClipEqModule: the per-clip EQ of an audio clip, its settings and its archive form.
//
// A SimpleClip holds a module while it has an EQ: made by SetEqSettings, dropped by
// RemoveEq, copied into a new module when the clip is cloned, archived with the clip.
// The module keeps the settings record, a dirty byte (set whenever the settings change
// or are loaded), the position after its last fill (undefined until a fill) and the
// keep flag that tells whether clearing the clip's EQ bypass keeps the EQ.
//
// Archive form: byte enabled, int32 band count, then per band (at most 8) int32
// frequency, gain, Q and type; from kClipUndoFieldsVersion on also int32 trim, so that
// an undo or a reopened project keeps the trim the user set.
#pragma once

#include <cstdint>

#include "base/KriticalSection.h"
#include "base/VObject.h"
#include "media/audio/ClipEq.h"
#include "runtime/Sample64.h"

class ClipEqModule : public VObject {
 public:
  ClipEqModule();
  /// A new module with a copy of `settings`.
  explicit ClipEqModule(const EqSettings& settings);
  ~ClipEqModule() override;

  /// "ClipEqModule".
  const char* GetClassName() const override;
  void Serialize(VArchive& archive) override;

  EqSettings& GetSettings() { return m_settings; }
  /// `enabled`, read under the lock (fills ask while the user edits).
  bool IsEnabled();
  /// Copies the record whole and marks the module dirty.
  void SetSettings(const EqSettings& settings);
  /// Clears `enabled` and marks the module dirty.
  void Disable();

  bool IsDirty() const { return m_dirty != 0; }
  void SetDirty(bool dirty) { m_dirty = dirty ? 1 : 0; }
  bool GetKeep() const { return m_keep != 0; }
  void SetKeep(bool keep) { m_keep = keep ? 1 : 0; }
  /// The position after the last fill; read and written with the lock held.
  SAMPLE64 GetNextTime() const { return m_nextTime; }
  void SetNextTime(const SAMPLE64& time) { m_nextTime = time; }

  /// Held while the module filters; guards the filter state and the next position
  /// (docs/locking.md).
  KriticalSection& GetLock() { return m_lock; }
  /// The filter state carried between contiguous fills (kEqStateFloats floats).
  float* GetFilterState() { return m_filterState; }
  /// False until the first EQ run.
  bool IsFilterStateUsed() const { return m_filterStateUsed; }
  void SetFilterStateUsed() { m_filterStateUsed = true; }

 private:
  EqSettings m_settings;
  uint8_t m_dirty = 1;
  SAMPLE64 m_nextTime = SAMPLE64::Undefined();
  uint8_t m_keep = 1;
  KriticalSection m_lock;
  float m_filterState[kEqStateFloats] = {};
  bool m_filterStateUsed = false;
};
