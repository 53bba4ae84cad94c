// The debugger output channel.
//
// Log lines and a few low-level complaints (a scoped lock given a bad section, a log
// line too long to expand) go to the debugger channel of the operating system, so a
// running program can be watched without files. Here the channel is a process-wide
// sink: by default it discards, as the channel does when nobody listens; with the
// environment variable QUILLON_DEBUG_OUTPUT=stderr it writes to standard error.
// Tests install a capturing sink.
#pragma once

#include <functional>
#include <string_view>

namespace plat {

/// Sends a narrow (UTF-8) text to the debugger channel. Safe from any thread.
void DebugOutput(const char* text);
/// Sends a wide text to the debugger channel (converted to UTF-8).
void DebugOutputW(const char16_t* text);

using DebugOutputSink = std::function<void(std::string_view text)>;
/// Replaces the channel's listener; an empty function restores the default.
void SetDebugOutputSink(DebugOutputSink sink);

}  // namespace plat
