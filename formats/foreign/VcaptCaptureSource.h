// The capture engine as the live input of the ring engine (DSVideoEngine): a capture
// source whose Open configures and opens a VCAPT engine from the stored capture
// settings, in the owner's order (the frame rate, the audio configuration, the audio
// format, the video configuration), and whose callbacks are the engine's.
//
// InstallVcaptCapture makes DSVideoEngine capture through it whenever a video capture
// device is named; the program calls it at start-up.
#pragma once

#include <memory>
#include <string>

#include "platform/CaptureSource.h"

class VCAPT;

/// A capture source over a new capture engine for the video device named `device`
/// (found by its name in the device list; the stored device index when no device has
/// that name).
std::unique_ptr<plat::CaptureSource> CreateVcaptCaptureSource(const std::u16string& device);

/// The capture engine behind a source made by CreateVcaptCaptureSource (null for any
/// other source, or before it was opened).
VCAPT* GetVcaptEngine(plat::CaptureSource* source);

/// Installs CreateVcaptCaptureSource as the engines' maker of video capture sources
/// (false: removes it).
void InstallVcaptCapture(bool on);
/// Releases the capture devices bound for the program's run (at shut-down).
void ReleaseCaptureDevices();
