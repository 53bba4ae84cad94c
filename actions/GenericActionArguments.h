// GenericActionArguments: the interface of an action's parameter block.
//
// A block holds zero to three typed parameters. Each parameter can be set from a
// value of its own type (the typed SetParamN overloads) or from its text form
// (SetParamN from text), and read back as text (GetParamNText). The base behaviour:
//   - a typed setter whose type is not the parameter's type does nothing;
//   - the text getters and text setters of a parameter the block does not have raise
//     ActionException.
// Texts returned by the getters live in the calling thread's temporary text buffers
// (base/TempTextBuffer.h): copy one before converting more than 15 other texts.
#pragma once

#include <cstdint>

#include "base/TBitSet.h"
#include "platform/WinHandle.h"

class OrderedMediaTrackSet;
class SAMPLE64;

/// The 196-bit track mask that actions carry (one bit a track).
using ActionTrackMask = TBitSet<196>;

class GenericActionArguments {
 public:
  virtual ~GenericActionArguments() = default;

  /// Number of parameters, 0 to 3.
  virtual int GetParamCount() const = 0;

  virtual const char16_t* GetParam1Text() const;
  virtual const char16_t* GetParam2Text() const;
  virtual const char16_t* GetParam3Text() const;

  virtual void SetParam1(const OrderedMediaTrackSet& value);
  virtual void SetParam1(const ActionTrackMask& value);
  virtual void SetParam1(HWND value);
  virtual void SetParam1(const SAMPLE64& value);
  virtual void SetParam1(int64_t value);
  /// A 32-bit value that no action accepts.
  virtual void SetParam1(uint32_t value);
  virtual void SetParam1(int value);
  virtual void SetParam1(bool value);
  /// Reads the parameter from its text form. False when the text does not parse as
  /// the parameter's type; the parameter then keeps its value.
  virtual bool SetParam1(const char16_t* text);

  virtual void SetParam2(const OrderedMediaTrackSet& value);
  virtual void SetParam2(const ActionTrackMask& value);
  virtual void SetParam2(HWND value);
  virtual void SetParam2(const SAMPLE64& value);
  virtual void SetParam2(int64_t value);
  virtual void SetParam2(uint32_t value);
  virtual void SetParam2(int value);
  virtual void SetParam2(bool value);
  virtual bool SetParam2(const char16_t* text);

  virtual void SetParam3(const OrderedMediaTrackSet& value);
  virtual void SetParam3(const ActionTrackMask& value);
  virtual void SetParam3(HWND value);
  virtual void SetParam3(const SAMPLE64& value);
  virtual void SetParam3(int64_t value);
  virtual void SetParam3(uint32_t value);
  virtual void SetParam3(int value);
  virtual void SetParam3(bool value);
  virtual bool SetParam3(const char16_t* text);

  /// 0 when every parameter lies within the range its action allows, else the number
  /// (1 to 3) of the first that does not. Parameters that arrive from outside (macro
  /// lines, the network) are checked with this before the action is performed.
  virtual int FindParamOutOfRange() const;
};
