// CrossbarInputs: the physical video inputs in front of a capture device. Starting
// from what feeds the device's analogue video input, it finds every route from a
// physical video connector through the chain of crossbars to that input (audio
// connectors and routes a crossbar refuses are left out), lists them with readable
// labels, and switches the crossbars of the route the user chooses, with their related
// audio pins.
//
// Input i is the i-th route found. The routes are collected once, when the object is
// made; the crossbars belong to the device, which outlives the object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "formats/foreign/CaptureResults.h"
#include "platform/CaptureDevices.h"

/// One step of a route, through one crossbar.
struct CrossbarRoute {
  CrossbarRoute* left = nullptr;   ///< toward the physical connector
  CrossbarRoute* right = nullptr;  ///< toward the capture device
  int32_t videoInput = 0;
  int32_t videoOutput = 0;
  int32_t audioInput = -1;   ///< related to the video input; -1 none
  int32_t audioOutput = -1;  ///< related to the video output; -1 none
  plat::CaptureCrossbar* crossbar = nullptr;
  int32_t inputType = 0;
  int32_t outputType = 0;
  int32_t depth = 0;  ///< 0 next to the capture device
};

class CrossbarInputs {
 public:
  /// Collects the routes to the input fed by `start`; `result` gets S_OK, or E_FAIL
  /// when no crossbar feeds the input.
  CrossbarInputs(const plat::CaptureCrossbarLink& start, dshr::HRESULT* result);
  ~CrossbarInputs();
  CrossbarInputs(const CrossbarInputs&) = delete;
  CrossbarInputs& operator=(const CrossbarInputs&) = delete;

  dshr::HRESULT CountInputs(int32_t* count) const;
  /// The label of route `index`'s connector, cut to `length` - 1 characters.
  dshr::HRESULT GetInputLabel(int32_t index, char16_t* buffer, size_t length) const;
  dshr::HRESULT GetInputConnectorType(int32_t index, int32_t* type) const;
  /// Routes every crossbar of route `index`, connector end first; the result of the
  /// last video route.
  dshr::HRESULT SelectInput(int32_t index);
  dshr::HRESULT GetSelectedInput(int32_t* index) const;

  /// The steps of route `index`, connector end first (for looks).
  const std::vector<CrossbarRoute>* Route(int32_t index) const;

  /// The label of a connector type ("Video Composite", "Audio Line" ... "Unknown") cut
  /// to fit; false for a null buffer or a length of 0.
  static bool ConnectorLabel(char16_t* buffer, size_t length, int32_t type);

 private:
  dshr::HRESULT CollectRoutes(const plat::CaptureCrossbarLink& upstream, CrossbarRoute* route, int32_t depth);
  dshr::HRESULT StoreRoute(const CrossbarRoute* route);
  void ClearRoutes();

  CrossbarRoute m_root;
  std::unique_ptr<std::vector<std::unique_ptr<std::vector<CrossbarRoute>>>> m_routes;
  int32_t m_selected = 0;
};
