// CheckNotRecording: the guard of the operations that must not run while the transport
// records (a mixdown, a video export): refused with "Cannot %s while recording", else
// the transport is stopped first.
#pragma once

/// False, after the warning "Cannot <verb> while recording" ("do that" for a null
/// verb), while the engine in force records; otherwise stops the transport and answers
/// true. Without an engine: true.
bool CheckNotRecording(const char16_t* verb);
