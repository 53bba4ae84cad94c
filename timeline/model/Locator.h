// Locator and VideoLocator: named time marks of a project.
//
// A locator has a time, a name of at most 63 characters, a number (-1 when none) and
// a kind (0 plain, 1 video, 2 the third mark type of MT projects, kept on a plain
// locator). A video locator also keeps a picture of its frame (not stored) and its slot
// in the locator strip (-1 when none). The project keeps them in a sorted tree ordered
// by time, then by name.
//
// Archive: time, name as a string of 64, from version 70 the number and the kind;
// a video locator then its slot.
#pragma once

#include <cstdint>

#include "base/Ptr.h"
#include "base/VObject.h"
#include "runtime/Sample64.h"

class Locator : public VObject {
 public:
  static constexpr int kNameLength = 64;

  Locator();
  ~Locator() override;

  const char* GetClassName() const override { return "Locator"; }
  void Serialize(VArchive& archive) override;
  /// By time (the raw count, so that sorted trees keep their order), then by name.
  int Compare(const VObject& other) const override;
  bool operator<(const Locator& other) const { return Compare(other) < 0; }
  bool operator==(const Locator& other) const { return Compare(other) == 0; }

  SAMPLE64 GetTime() const { return m_time; }
  void SetTime(const SAMPLE64& time) { m_time = time; }
  const char16_t* GetName() const { return m_name; }
  /// Copies at most 63 characters; the 64th is always 0.
  void SetName(const char16_t* name);
  int32_t GetKind() const { return m_kind; }
  /// For plain locators only (0 or 2): a video locator is always of kind 1.
  void SetKind(int32_t kind) { m_kind = kind; }
  int32_t GetNumber() const { return m_number; }
  void SetNumber(int32_t number) { m_number = number; }

 protected:
  SAMPLE64 m_time;
  int32_t m_kind = 0;
  int32_t m_number = -1;
  char16_t m_name[kNameLength] = {};
};

class VideoLocator : public Locator {
 public:
  VideoLocator();
  ~VideoLocator() override;

  const char* GetClassName() const override { return "VideoLocator"; }
  void Serialize(VArchive& archive) override;

  /// The picture of the locator's frame (never stored).
  const Ptr<VObject>& GetPicture() const { return m_picture; }
  void SetPicture(const Ptr<VObject>& picture) { m_picture = picture; }
  int32_t GetSlot() const { return m_slot; }
  void SetSlot(int32_t slot) { m_slot = slot; }

 private:
  Ptr<VObject> m_picture;
  int32_t m_slot = -1;
};
