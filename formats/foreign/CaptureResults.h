// The result codes of the capture engine and its crossbar routing: the COM-style
// 32-bit results its callers compare with (0 success, 1 "false", negative failures),
// and their texts for the log.
#pragma once

#include <cstdint>

namespace dshr {

using HRESULT = int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = int32_t(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = int32_t(0x80004002u);
inline constexpr HRESULT E_POINTER = int32_t(0x80004003u);
inline constexpr HRESULT E_ABORT = int32_t(0x80004004u);
inline constexpr HRESULT E_FAIL = int32_t(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = int32_t(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = int32_t(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = int32_t(0x80070057u);

inline bool Failed(HRESULT hr) { return hr < 0; }

/// The text of a result, for the log ("HRESULT %8.8x %.200s").
const char* GetDirectShowErrorText(HRESULT hr);

}  // namespace dshr
