/*
 * Finds the ways from physical video connectors through chained crossbars to a capture device, and
 * switches the crossbars along a chosen one. The constructor runs CollectRoutes, a depth-first
 * search that starts at the device and links its steps on the call stack; when it meets a
 * connector, StoreRoute copies the chain into m_routes. The other methods work on those stored
 * copies by index, connector end first. The crossbar pointers in them are borrowed, so the device
 * must still exist when SelectInput is called.
 */
#include "formats/foreign/CrossbarInputs.h"

#include <algorithm>
#include <new>
#include <string_view>

using namespace std::string_view_literals;

namespace {

struct ConnectorName {
  int32_t type;
  std::u16string_view label;
};

// The numbers are DirectShow's physical connector types, with video from 1 and audio from 4096.
// ConnectorLabel searches by type, so gaps do no harm.
constexpr ConnectorName kConnectorNames[] = {
    {1, u"Video Tuner"sv},       {2, u"Video Composite"sv},   {3, u"Video SVideo"sv},
    {4, u"Video RGB"sv},         {5, u"Video YRYBY"sv},       {6, u"Video SerialDigital"sv},
    {7, u"Video ParallelDigital"sv}, {8, u"Video SCSI"sv},    {9, u"Video AUX"sv},
    {10, u"Video 1394"sv},       {11, u"Video USB"sv},        {12, u"Video Decoder"sv},
    {13, u"Video Encoder"sv},    {4096, u"Audio Tuner"sv},    {4097, u"Audio Line"sv},
    {4098, u"Audio Mic"sv},      {4099, u"Audio AESDigital"sv}, {4100, u"Audio SPDIFDigital"sv},
    {4101, u"Audio SCSI"sv},     {4102, u"Audio AUX"sv},      {4103, u"Audio 1394"sv},
    {4104, u"Audio USB"sv},      {4105, u"Audio Decoder"sv},
};

constexpr int32_t kFirstAudioConnector = 4096;

}  // namespace

CrossbarInputs::CrossbarInputs(const plat::CaptureCrossbarLink& start, dshr::HRESULT* result) {
  dshr::HRESULT hr = dshr::S_OK;
  m_routes.reset(new (std::nothrow) std::vector<std::unique_ptr<std::vector<CrossbarRoute>>>());
  if (!m_routes) {
    hr = dshr::E_OUTOFMEMORY;
  } else {
    hr = CollectRoutes(start, &m_root, 0);
  }
  if (result != nullptr) *result = hr;
}

CrossbarInputs::~CrossbarInputs() { ClearRoutes(); }

// Fills `route` for each usable video input of this crossbar and looks further upstream. S_FALSE
// tells the caller that its own input is a physical connector; S_OK means that this branch needs
// no storing by the caller. If crossbar A has a composite input and an input fed by B, the stored
// routes are [A] and one [B, A] for each connector of B.
dshr::HRESULT CrossbarInputs::CollectRoutes(const plat::CaptureCrossbarLink& upstream, CrossbarRoute* route,
                                            int32_t depth) {
  if (route == nullptr) return dshr::E_POINTER;
  // A chain longer than any real device's ends here (a crossbar fed by itself).
  if (depth > 32) return dshr::S_OK;
  switch (upstream.kind) {
    case plat::CaptureCrossbarLink::kUnconnected:
    // At depth 0 there is no previous step: no crossbar feeds the device, which is an error and
    // not a route.
    case plat::CaptureCrossbarLink::kOtherFilter:
      // The previous step's input is a physical connector.
      return depth == 0 ? dshr::E_FAIL : dshr::S_FALSE;
    case plat::CaptureCrossbarLink::kUnreadable:
      return dshr::S_OK;
    case plat::CaptureCrossbarLink::kCrossbar:
      break;
  }
  plat::CaptureCrossbar* crossbar = upstream.crossbar;
  if (crossbar == nullptr) return depth == 0 ? dshr::E_FAIL : dshr::S_FALSE;
  const int32_t output = upstream.output;
  int32_t audioOutput = -1, outputType = 0;
  // The output's related pin is its audio partner, kept so that SelectInput can switch sound along
  // with the picture.
  if (!crossbar->PinInfo(false, output, audioOutput, outputType)) return dshr::S_OK;
  const int32_t inputs = crossbar->InputCount();
  for (int32_t input = 0; input < inputs; ++input) {
    int32_t related = -1, type = 0;
    if (!crossbar->PinInfo(true, input, related, type)) continue;
    if (type >= kFirstAudioConnector || !crossbar->CanRoute(output, input)) continue;
    // `next` lives for one pass of the loop, so route->left must be cleared before the pass ends.
    // The same `route` is then filled again for the next input.
    CrossbarRoute next;
    next.right = route;
    route->left = &next;
    route->videoInput = input;
    route->videoOutput = output;
    route->audioInput = related;
    route->audioOutput = audioOutput;
    route->crossbar = crossbar;
    route->inputType = type;
    route->outputType = outputType;
    route->depth = depth;
    const dshr::HRESULT hr = CollectRoutes(crossbar->Upstream(input), &next, depth + 1);
    route->left = nullptr;
    if (hr == dshr::S_FALSE) StoreRoute(route);
  }
  return dshr::S_OK;
}

// Walks from the connector step along `right` to the device, depth + 1 steps in all.
dshr::HRESULT CrossbarInputs::StoreRoute(const CrossbarRoute* route) {
  if (!m_routes) return dshr::E_POINTER;
  const int32_t count = route->depth + 1;
  std::unique_ptr<std::vector<CrossbarRoute>> steps(new (std::nothrow) std::vector<CrossbarRoute>());
  if (!steps) return dshr::E_FAIL;
  steps->reserve(size_t(count));
  for (const CrossbarRoute* r = route; r != nullptr && int32_t(steps->size()) < count; r = r->right) steps->push_back(*r);
  std::vector<CrossbarRoute>& s = *steps;
  // The copied links still point at the search's stack nodes, so they are set anew within the
  // copy. This has to wait until the vector is full, since growth could move the steps.
  for (size_t k = 0; k < s.size(); ++k) {
    s[k].left = k == 0 ? nullptr : &s[k - 1];
    s[k].right = k + 1 == s.size() ? nullptr : &s[k + 1];
  }
  m_routes->push_back(std::move(steps));
  return dshr::S_OK;
}

void CrossbarInputs::ClearRoutes() {
  if (m_routes) m_routes->clear();
}

dshr::HRESULT CrossbarInputs::CountInputs(int32_t* count) const {
  if (count == nullptr || !m_routes) return dshr::E_POINTER;
  *count = int32_t(m_routes->size());
  return dshr::S_OK;
}

// The pointer stays owned by this object. Each route has its own heap vector, so growth of the
// outer list does not move its steps.
const std::vector<CrossbarRoute>* CrossbarInputs::Route(int32_t index) const {
  if (!m_routes || index < 0 || size_t(index) >= m_routes->size()) return nullptr;
  return (*m_routes)[size_t(index)].get();
}

dshr::HRESULT CrossbarInputs::GetInputLabel(int32_t index, char16_t* buffer, size_t length) const {
  if (!m_routes) return dshr::E_POINTER;
  const std::vector<CrossbarRoute>* route = Route(index);
  if (route == nullptr || route->empty() || buffer == nullptr || length == 0) return dshr::E_FAIL;
  // The front step is the one at the connector, so its input type names the physical input.
  return ConnectorLabel(buffer, length, route->front().inputType) ? dshr::S_OK : dshr::E_FAIL;
}

dshr::HRESULT CrossbarInputs::GetInputConnectorType(int32_t index, int32_t* type) const {
  if (type == nullptr || !m_routes) return dshr::E_POINTER;
  const std::vector<CrossbarRoute>* route = Route(index);
  if (route == nullptr || route->empty()) return dshr::E_FAIL;
  *type = route->front().inputType;
  return dshr::S_OK;
}

// A refused step does not stop the loop, and the result reported is that of the crossbar next to
// the device. Audio is switched only where both related pins exist, and its result is not
// reported.
dshr::HRESULT CrossbarInputs::SelectInput(int32_t index) {
  const std::vector<CrossbarRoute>* route = Route(index);
  if (route == nullptr) return dshr::E_FAIL;
  dshr::HRESULT hr = dshr::E_FAIL;
  for (const CrossbarRoute& step : *route) {
    hr = step.crossbar->Route(step.videoOutput, step.videoInput) ? dshr::S_OK : dshr::E_FAIL;
    if (step.audioInput != -1 && step.audioOutput != -1) step.crossbar->Route(step.audioOutput, step.audioInput);
  }
  // Stored whatever the crossbars answered, so GetSelectedInput tells the last valid index asked
  // for, or 0 before the first call.
  m_selected = index;
  return hr;
}

dshr::HRESULT CrossbarInputs::GetSelectedInput(int32_t* index) const {
  if (index == nullptr) return dshr::E_POINTER;
  *index = m_selected;
  return dshr::S_OK;
}

bool CrossbarInputs::ConnectorLabel(char16_t* buffer, size_t length, int32_t type) {
  if (buffer == nullptr || length == 0) return false;
  std::u16string_view label = u"Unknown"sv;
  for (const ConnectorName& n : kConnectorNames)
    if (n.type == type) label = n.label;
  // One place is kept for the terminator: type 2 with a length of 6 gives "Video" and the NUL.
  const size_t count = std::min(label.size(), length - 1);
  std::copy_n(label.data(), count, buffer);
  buffer[count] = 0;
  return true;
}
