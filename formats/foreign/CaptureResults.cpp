/*
 * Maps ten common HRESULT values to fixed English sentences, with a general text for any other
 * code.
 */
#include "formats/foreign/CaptureResults.h"

namespace dshr {

// The texts are string literals, so the pointer stays valid and the caller must not free it.
const char* GetDirectShowErrorText(HRESULT hr) {
  switch (hr) {
    case S_OK: return "No error.";
    case S_FALSE: return "The operation answered false.";
    case E_NOTIMPL: return "Not implemented.";
    case E_NOINTERFACE: return "No such interface supported.";
    case E_POINTER: return "Invalid pointer.";
    case E_ABORT: return "Operation aborted.";
    case E_FAIL: return "Unspecified error.";
    case E_UNEXPECTED: return "Catastrophic failure.";
    case E_OUTOFMEMORY: return "Ran out of memory.";
    case E_INVALIDARG: return "The parameter is incorrect.";
    default: return "Unknown error.";
  }
}

}  // namespace dshr
