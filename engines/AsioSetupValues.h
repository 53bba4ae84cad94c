// AsioSetupValues: what the callback engine's set-up dialog shows and stores, without
// the dialog: the device's channel counts, its latency, the period sizes it offers
// (with the one to select) and the sample rates it can run, and, on OK, the
// "Audio Engine" settings "Driver Name" and "Buffer Size".
//
// With JACK the "driver" is the server the client connects to (its name; empty or
// "default" for the default server), and the server's own period is the one size
// offered.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/CallbackAudio.h"

class AsioSetupValues {
 public:
  /// The most sizes a list holds (a device that offers more is cut short).
  static constexpr size_t kMaxSizes = 256;
  /// The longest driver name stored, in characters.
  static constexpr size_t kMaxDriverName = 31;

  using DeviceFactory = std::function<std::unique_ptr<plat::CallbackAudio>(const std::string& driver)>;

  /// The sizes a device offers: granularity -1 powers of two from the minimum to the
  /// maximum, 0 the preferred size alone, above 0 the minimum to the maximum in steps.
  static std::vector<int32_t> ListBufferSizes(const plat::CallbackBufferSizes& sizes);
  /// The drivers offered (at most 10 names of at most 31 characters): the default
  /// server, then the stored name when it names another; and which one to select.
  static std::vector<std::string> DriverNames(const std::u16string& stored, int32_t* selected);
  /// The entry to select: the stored size, else the preferred size, else none (-1).
  static int32_t ChooseBufferSize(const std::vector<int32_t>& sizes, int32_t stored, int32_t preferred);
  /// The rates to list, in order: the current rate, 32000, 44100, 48000 and 96000, each
  /// once, where the device runs them.
  static std::vector<double> ListSampleRates(const plat::CallbackAudio& device, double current);
  /// The texts of the lists ("%ld", "%lf").
  static std::string SizeText(int32_t size);
  static std::string RateText(double rate);

  /// Opens driver `driver` and reads what the dialog shows, then lets it go. Throws
  /// NonFatalException "ASIO Driver could not be initialised" or "Selected Driver has
  /// no inputs or outputs.".
  bool Choose(const std::string& driver, const DeviceFactory& factory = {});

  /// OK: stores "Driver Name" (at most 31 characters) and "Buffer Size" (the text of
  /// the size list's entry; refused unless it is a positive number) and saves the
  /// section. False, with nothing changed, for a bad size.
  static bool Apply(const std::u16string& driver, const std::string& bufferSizeText);

  int32_t inputs = 0;
  int32_t outputs = 0;
  int32_t latencyMs = 0;  ///< a period and the output latency
  std::vector<int32_t> sizes;
  int32_t selectedSize = -1;
  std::vector<double> rates;
};
