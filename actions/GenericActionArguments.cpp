#include "actions/GenericActionArguments.h"

#include "actions/Action.h"

const char16_t* GenericActionArguments::GetParam1Text() const {
  throw ActionException(u"ActionArguments::GetParam1Text called on Action with no defined Parameters");
}
const char16_t* GenericActionArguments::GetParam2Text() const {
  throw ActionException(u"ActionArguments::GetParam2Text called on Action with no defined Parameters");
}
const char16_t* GenericActionArguments::GetParam3Text() const {
  throw ActionException(u"ActionArguments::GetParam3Text called on Action with no defined Parameters");
}

void GenericActionArguments::SetParam1(const OrderedMediaTrackSet&) {}
void GenericActionArguments::SetParam1(const ActionTrackMask&) {}
void GenericActionArguments::SetParam1(HWND) {}
void GenericActionArguments::SetParam1(const SAMPLE64&) {}
void GenericActionArguments::SetParam1(int64_t) {}
void GenericActionArguments::SetParam1(uint32_t) {}
void GenericActionArguments::SetParam1(int) {}
void GenericActionArguments::SetParam1(bool) {}
bool GenericActionArguments::SetParam1(const char16_t*) {
  throw ActionException(u"ActionArguments::SetParam1 called on Action with no defined Parameters");
}

void GenericActionArguments::SetParam2(const OrderedMediaTrackSet&) {}
void GenericActionArguments::SetParam2(const ActionTrackMask&) {}
void GenericActionArguments::SetParam2(HWND) {}
void GenericActionArguments::SetParam2(const SAMPLE64&) {}
void GenericActionArguments::SetParam2(int64_t) {}
void GenericActionArguments::SetParam2(uint32_t) {}
void GenericActionArguments::SetParam2(int) {}
void GenericActionArguments::SetParam2(bool) {}
bool GenericActionArguments::SetParam2(const char16_t*) {
  throw ActionException(u"ActionArguments::SetParam2 called on Action with no defined Parameters");
}

void GenericActionArguments::SetParam3(const OrderedMediaTrackSet&) {}
void GenericActionArguments::SetParam3(const ActionTrackMask&) {}
void GenericActionArguments::SetParam3(HWND) {}
void GenericActionArguments::SetParam3(const SAMPLE64&) {}
void GenericActionArguments::SetParam3(int64_t) {}
void GenericActionArguments::SetParam3(uint32_t) {}
void GenericActionArguments::SetParam3(int) {}
void GenericActionArguments::SetParam3(bool) {}
bool GenericActionArguments::SetParam3(const char16_t*) {
  throw ActionException(u"ActionArguments::SetParam3 called on Action with no defined Parameters");
}

int GenericActionArguments::FindParamOutOfRange() const { return 0; }
