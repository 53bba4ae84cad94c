// The mixer-link library's exported functions (libtarvexkelso.so), plain C.
//
// Results: 0 done; 87 the broker refused (or an argument is unusable); 110 the broker
// refused to open the session; 1722 the connection failed; 2250 not connected; 31 a
// failed connection answers; negative values the broker could not be reached or
// answered out of turn. All functions are called on the thread that called
// KelsoConnect; broker events reach the callbacks only inside KelsoDispatchEvents on
// that thread (watch KelsoGetEventFd for when to call it).
#pragma once

#include <cstdint>

#include "mixerlink/BrokerEventSink.h"

extern "C" {

using KelsoNumberCallback = int32_t (*)(int32_t value);
using KelsoMessageCallback = int32_t (*)(const int32_t* words, const uint8_t* data);
/// A warning of the library for its user: a title and a text (which may end in a line end).
using KelsoWarningCallback = void (*)(const char* title, const char* text);

#define KELSO_EXPORT __attribute__((visibility("default")))

KELSO_EXPORT int32_t KelsoConnect(const char* host);
KELSO_EXPORT int32_t KelsoDisconnect();
KELSO_EXPORT int32_t KelsoOpen(int32_t client);
KELSO_EXPORT int32_t KelsoClose();
KELSO_EXPORT int32_t KelsoTest(int32_t value);
KELSO_EXPORT int32_t KelsoSetTestCallback(KelsoTestCallback callback);
KELSO_EXPORT int32_t DllTest(int32_t n);
KELSO_EXPORT int32_t DllTestCallback(KelsoNumberCallback callback, int32_t n);

KELSO_EXPORT int32_t KelsoSetParameter(int32_t component, int32_t channel, int32_t parameter, double value);
KELSO_EXPORT int32_t KelsoGetParameter(int32_t component, int32_t channel, int32_t parameter, double* value);
KELSO_EXPORT int32_t KelsoGetParameterText(int32_t component, int32_t channel, int32_t parameter, int32_t fourth,
                                           char* text, int32_t size);
KELSO_EXPORT int32_t KelsoSubscribeParameter(int32_t component, int32_t channel, int32_t parameter, int32_t fourth,
                                             KelsoParameterCallback callback);
KELSO_EXPORT int32_t KelsoUnSubscribeParameter(int32_t component, int32_t channel, int32_t parameter);
KELSO_EXPORT int32_t KelsoDecodeAudioHandle(int32_t handle, int32_t* a, int32_t* b, int32_t* c);
KELSO_EXPORT int32_t KelsoSetModuleName(int32_t a, int32_t b, int32_t c, const char* name);
KELSO_EXPORT int32_t KelsoGetModuleName(int32_t a, int32_t b, int32_t c, char* name, int32_t size);
KELSO_EXPORT int32_t KelsoGetProjectName(char* name);

KELSO_EXPORT int32_t KelsoTellTransport(int32_t command);
KELSO_EXPORT int32_t KelsoSetShuttle(int32_t a, int32_t b);
KELSO_EXPORT int32_t KelsoTellLocator(int32_t command);
KELSO_EXPORT int32_t KelsoGetMixFileCount(int32_t* count);
KELSO_EXPORT int32_t KelsoSetMixFileSort(int32_t order);
KELSO_EXPORT int32_t KelsoGetMixFileName(int32_t index, char* name, int32_t size);
KELSO_EXPORT int32_t KelsoTellMixFile(int32_t a, const char* name);
KELSO_EXPORT int32_t KelsoTellSystem(int32_t command);
KELSO_EXPORT int32_t KelsoTellAutomation(int32_t command);

KELSO_EXPORT int32_t KelsoJrvTestSum(int32_t a, const int32_t* b, int32_t* sum);
KELSO_EXPORT int32_t KelsoJrvSetTCFormat(const int32_t* format);
KELSO_EXPORT int32_t KelsoJrvGetTCFormat(const int32_t* format);
KELSO_EXPORT int32_t KelsoJrvSeedmode(int32_t mode);
KELSO_EXPORT int32_t KelsoJrvGlobalSeed(const char* seed);
KELSO_EXPORT int32_t KelsoJrvTrackSeed(int32_t track, const char* seed);
KELSO_EXPORT int32_t KelsoJrvTrackName(int32_t track, const char* name);
KELSO_EXPORT int32_t KelsoJrvTrackInput(int32_t a, int32_t b, int32_t c);
KELSO_EXPORT int32_t KelsoJrvTrackInputStereo(int32_t a, int32_t b, int32_t c, int32_t d);
KELSO_EXPORT int32_t KelsoJrvArmTrack(int32_t a, int32_t b);
KELSO_EXPORT int32_t KelsoJrvDisarmTrack(int32_t track);
KELSO_EXPORT int32_t KelsoJrvDisarmAll();
KELSO_EXPORT int32_t KelsoJrvLocate(int32_t position);
KELSO_EXPORT int32_t KelsoJrvStop();
KELSO_EXPORT int32_t KelsoJrvPlay(int32_t a, int32_t b);
KELSO_EXPORT int32_t KelsoJrvRecord(int32_t a, int32_t b);
KELSO_EXPORT int32_t KelsoJrvMdrVersion(int32_t a, int32_t* version);

KELSO_EXPORT int32_t KelsoZuvOpenSession(int32_t* session, int32_t a);
KELSO_EXPORT int32_t KelsoZuvCloseSession(int32_t session);
KELSO_EXPORT int32_t KelsoZuvCopy(int32_t a, int32_t b, int32_t c, int32_t d);
KELSO_EXPORT int32_t KelsoZuvCut(int32_t a, int32_t b, int32_t c, int32_t d);
KELSO_EXPORT int32_t KelsoZuvErase(int32_t a, int32_t b, int32_t c, int32_t d);
KELSO_EXPORT int32_t KelsoZuvPaste(int32_t a, int32_t b, int32_t c, int32_t d);
KELSO_EXPORT int32_t KelsoZuvSelectCopy(int32_t a, int32_t b, int32_t c);
KELSO_EXPORT int32_t KelsoZuvSelectTracksClear(int32_t a, int32_t b);
KELSO_EXPORT int32_t KelsoZuvSelectTracksCopy(int32_t a, int32_t b, int32_t c);
KELSO_EXPORT int32_t KelsoZuvSelectTrack(int32_t a, int32_t b, int32_t c, int32_t d);
KELSO_EXPORT int32_t KelsoZuvSelectApply(int32_t a, int32_t b);
KELSO_EXPORT int32_t KelsoZuvSelectPos(int32_t a, int32_t b, int32_t c);
KELSO_EXPORT int32_t KelsoZuvSelectRange(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);
KELSO_EXPORT int32_t KelsoZuvUndo(int32_t a);
KELSO_EXPORT int32_t KelsoZuvRedo(int32_t a);
KELSO_EXPORT int32_t KelsoZuvSelectFrom(int32_t a, int32_t b, int32_t c);
KELSO_EXPORT int32_t KelsoZuvSelectTo(int32_t a, int32_t b, int32_t c);
KELSO_EXPORT int32_t KelsoZuvSelectPosMove(int32_t a, int32_t b, int32_t c, int32_t d);
KELSO_EXPORT int32_t KelsoZuvSelectFromMove(int32_t a, int32_t b, int32_t c, int32_t d);
KELSO_EXPORT int32_t KelsoZuvSelectToMove(int32_t a, int32_t b, int32_t c, int32_t d);
KELSO_EXPORT int32_t KelsoZuvSelectPosLoc(int32_t a, int32_t b, int32_t c);
KELSO_EXPORT int32_t KelsoZuvSelectFromLoc(int32_t a, int32_t b, int32_t c);
KELSO_EXPORT int32_t KelsoZuvSelectToLoc(int32_t a, int32_t b, int32_t c);
KELSO_EXPORT int32_t KelsoZuvSelectRangeCopy(int32_t a, int32_t b, int32_t c);
KELSO_EXPORT int32_t KelsoZuvSelectRangeStyle(int32_t a, int32_t b, int32_t c);
KELSO_EXPORT int32_t KelsoZuvSplit(int32_t a, int32_t b, int32_t c);
KELSO_EXPORT int32_t KelsoZuvSelectMatch(int32_t a, int32_t b, const char* text);
KELSO_EXPORT int32_t KelsoZuvClipName(int32_t a, int32_t b, int32_t c, const char* name);

KELSO_EXPORT int32_t KelsoMessageSend(int32_t w0, int32_t w1, int32_t w2, int32_t w3, int32_t w4, int32_t w5,
                                      int32_t w6, int32_t length, uint8_t* data, int32_t* reply);
KELSO_EXPORT int32_t KelsoLinkFeeds(int32_t a, int32_t b, int32_t c);
KELSO_EXPORT int32_t KelsoUnLinkFeeds(int32_t a, int32_t b);
KELSO_EXPORT int32_t KelsoMessageRegister(KelsoMessageCallback callback);
KELSO_EXPORT int32_t KelsoMessageUnRegister();

KELSO_EXPORT int32_t KelsoTCtoTU(uint32_t hours, uint32_t minutes, uint32_t seconds, uint32_t frames,
                                 uint32_t subframes, uint32_t* tu);
KELSO_EXPORT int32_t KelsoTUtoTC(uint32_t tu, uint32_t* hours, uint32_t* minutes, uint32_t* seconds,
                                 uint32_t* frames, uint32_t* subframes);
KELSO_EXPORT int32_t KelsoDStoTU(double seconds, uint32_t* tu);
KELSO_EXPORT int32_t KelsoTUtoDS(uint32_t tu, double* seconds);

// Beyond the console's own set: the project name into a buffer of a given size, the
// event loop's two calls, the token file of a broker on another computer, and where
// the library's warnings go.
// KelsoGetEventFd answers one descriptor for as long as the library is loaded (also
// before the first connection and across reconnections), readable while events wait:
// a loop watches it once. KelsoDispatchEvents answers the number of events handled, -1
// on another thread than the connecting one, or a negative failure once the broker is
// gone. The warnings of a failed KelsoConnect go to the callback, on the calling
// thread, or to standard error while none is set (null).
KELSO_EXPORT int32_t KelsoGetProjectNameEx(char* name, int32_t size);
KELSO_EXPORT int32_t KelsoGetEventFd();
KELSO_EXPORT int32_t KelsoDispatchEvents();
KELSO_EXPORT int32_t KelsoSetTokenFile(const char* path);
KELSO_EXPORT int32_t KelsoSetWarningCallback(KelsoWarningCallback callback);
}
