// MinimalTimebase: the transport control server's own timebase, in use whenever no
// other is registered. Every hook succeeds without doing anything; it cannot wait for
// a scheduled time.
#pragma once

#include "engines/VTimebase.h"

class MinimalTimebase : public VTimebase {
 public:
  explicit MinimalTimebase(TransportControlServer* server) : VTimebase(server) {}
  ~MinimalTimebase() override;

  const char* GetClassName() const override { return "MinimalTimebase"; }
  bool InitTimebase() override;
  SAMPLE64 GetLiveTime() override { return SAMPLE64(); }
  void Refresh() override {}
  void Prepare(int32_t, const TimebaseStatus*, bool, bool) override {}
  bool SetMode(int32_t, uint32_t, int32_t, SAMPLE64, int32_t, TimebaseStatus&) override { return true; }
  bool Engage(int32_t, uint32_t, const TimebaseStatus&, bool) override { return true; }
};
