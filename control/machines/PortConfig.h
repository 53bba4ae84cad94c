// PortConfig: the names and descriptions of the comm card's twelve ports as a rack
// file keeps them. Storing writes each port's name (8 characters) and description
// (64) in port order; loading writes them back into the comm card's processor.
#pragma once

#include "base/VObject.h"

class MultiPortCommProcessor;
class VArchive;

class PortConfig : public VObject {
 public:
  /// The processor it reads and writes (the process-wide one by default).
  explicit PortConfig(MultiPortCommProcessor* processor = nullptr);
  const char* GetClassName() const override { return "PortConfig"; }
  void Serialize(VArchive& archive) override;

 private:
  MultiPortCommProcessor* m_processor;
};
