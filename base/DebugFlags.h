// The program's switchable debug flags.
//
// Each flag is a behaviour switch or a trace channel of the subsystem named in its
// category; they are defined together so that their registration order, and with it
// their indices, is the same in every program. "Debug dump of SDebugs" (index 1) is
// the holder's own (SDebugsHolder::DumpFlag). Flags are plain globals: code that runs
// during static initialisation of another file must not read them.
#pragma once

#include "base/SDebug.h"

namespace debugflags {

extern SDebug AudioCaptureSettings;
extern SDebug VideoCaptureSettings;
extern SDebug AudioCaptureNullRenderer;
extern SDebug TcsDebug;
extern SDebug TimeDomainInit;
extern SDebug FrameRateChange;
extern SDebug MTProject;
extern SDebug TestEmbedError;
extern SDebug Server;
extern SDebug MediaServer;
extern SDebug HelloPacket;
extern SDebug ClipInfoDisplay;
extern SDebug WindowSurfacesCreation;
extern SDebug PushPull;
extern SDebug CacheDebug;
extern SDebug TestWatchDog;
extern SDebug TriggerWatchDog;
extern SDebug VideoCache;
extern SDebug VideoAlphaBlendTiming;
extern SDebug VideoBitTranslationTiming;
extern SDebug FlipDVFields;
extern SDebug QuicktimeImportDebug;
extern SDebug QuicktimeTimes;
extern SDebug AviImportFilters;
extern SDebug AviFiltIn1;
extern SDebug AviFiltIn2;
extern SDebug AviFiltIn3;
extern SDebug TextureCreation;
extern SDebug SurfaceCreation;
extern SDebug GroupEditing;
extern SDebug CopyToClipboard;
extern SDebug ClipEqDebug;
extern SDebug DisableClipEq;
extern SDebug PreAllocateBuffers;
extern SDebug TapeMode;
extern SDebug StudioDebug;
extern SDebug LoadMediaFile;
extern SDebug ArchiveDebug;
extern SDebug DeleteProfiles;
extern SDebug BusAllocation;
extern SDebug RouterTrace;
extern SDebug AudioBridge;
extern SDebug PluginEffectPatching;
extern SDebug PluginEffects;
extern SDebug PluginExport;
extern SDebug ChaseToTimecode;
extern SDebug Ltc1;
extern SDebug MidiMachineSent;
extern SDebug MvfUseIFrame;
extern SDebug ExportAudioKeepSoftEdits;
extern SDebug ClipSearch;
extern SDebug PcComms;
extern SDebug TestClipSearch;
extern SDebug TracksContents;
extern SDebug TracksVideoContents;
extern SDebug CacheLoad;
extern SDebug DiskSingleThreadLoad;
extern SDebug UpdateSync1;
extern SDebug UpdateSync2;
extern SDebug UpdateSync3;
extern SDebug UpdateSync4;
extern SDebug Resize1440To1920;
extern SDebug ResizeVideoHq;
extern SDebug UpdateSyncAverage;
extern SDebug UpdateSyncVsync;
extern SDebug UseSSEStretch;
extern SDebug UseSSEStretchAlign;
extern SDebug TwoToThree;
extern SDebug ResizeAlg1;
extern SDebug CompressedVideoTiming;
extern SDebug DvUseMainc;
extern SDebug Dv100Timing;
extern SDebug Dv100HqResize;
extern SDebug MxfScanOffsets;
extern SDebug MxfReadEditUnit;
extern SDebug QuicktimeAsyncTiming;
extern SDebug QuicktimeDoAsync;
extern SDebug AviExportVideo;
extern SDebug AviExportAudio;
extern SDebug GateWithProfiles;
extern SDebug SaveCloneTiming;
extern SDebug SavePtacTechnique;
extern SDebug VideoMvt;
extern SDebug VideoWhich;
extern SDebug GuidNoMediaGuidUpdate;
extern SDebug RecordDisableZab;
extern SDebug DiskCheck;
extern SDebug VideoCaptureTimecode;
extern SDebug CalcPlaylist;
extern SDebug ClipEqMode;
extern SDebug NameDiagnostic;
extern SDebug SrcHq1Or2;
extern SDebug SrcUseNewSrc;
extern SDebug FadeStyle;
extern SDebug EqSse;
extern SDebug ThrottleStuff;
extern SDebug FolderInfoAsText;
extern SDebug BgThreadTurbo;
extern SDebug MvfOpenDirect;
extern SDebug MpgOpenDirect;
extern SDebug M2vOpenDirect;
extern SDebug MxfLongGopUseDirectshow;
extern SDebug SlowDisk;
extern SDebug CrossFadeAudioClip;
extern SDebug DeleteFilesVmedia;
extern SDebug ClipDrawing;
extern SDebug CacheSetup;
extern SDebug ProfilerGenerate;
extern SDebug MxfFbwsTiming;
extern SDebug MxfFbwsTiming2;
extern SDebug EditlistStart;
extern SDebug FillBufferDiagnose;
extern SDebug FillBufferUseNoCache;
extern SDebug Omf1;
extern SDebug Omf2;
extern SDebug Omf3;
extern SDebug Omf4;
extern SDebug Omf5;
extern SDebug Omf6;
extern SDebug Omf7;
extern SDebug Omf8;
extern SDebug FunctionTimers1;
extern SDebug FunctionTimersConversion;
extern SDebug FunctionTimersDataSourceManager;
extern SDebug FunctionTimersVideoBuffer;
/// "testPostponeDropin" / "Test postponed dropin": registered on the first call.
SDebug& TestPostponeDropin();

/// Number of flags defined at static initialisation, the holder's own included.
constexpr int kStaticFlagCount = 126;

}  // namespace debugflags
