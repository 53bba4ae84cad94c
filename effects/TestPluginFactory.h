// TestPluginFactory: the program's factory (LADSPA, LV2 and system plug-ins) with
// simple processing plug-ins of its own by name, for the developer tool and the tests:
//
//   "pass"         one in, one out, copies
//   "gain:DB"      one in, one out, scales by DB decibels
//   "invert"       one in, one out, turns the phase over
//   "latency:L"    one in, one out, delays by L samples and reports L as its latency
//   "dual"         two in, two out, copies each
//   "params"       one in, one out, with the parameters Gain, Gain, Gain, Phase Invert,
//                  Link L/R, Bypass and Input Gain; it saves and restores their values
//
// Its list of names is these four fixed ones (pass, invert, dual, params).
#pragma once

#include <string>
#include <vector>

#include "effects/PluginFactory.h"

class TestPluginFactory : public PluginFactory {
 public:
  AudioPlugin* CreatePluginAtRate(const std::u16string& name, int32_t flags, int32_t rate) override;
  int32_t GetPluginList(std::vector<std::u16string>& names) override;
};
