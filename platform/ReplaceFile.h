// Putting a finished file in the place of its target: the last step of every writer
// that writes beside its target and renames over it.
//
// - The target "-" is standard output: the file's bytes are copied there.
// - A symbolic link is followed (through every link of a chain) and its final target
//   is replaced; the link stays a link.
// - A regular target (or none) is replaced by one rename, after the new file has been
//   given the old file's permission bits; when the new file lies on another file
//   system, its bytes are first copied beside the target.
// - A target that exists and is not a regular file is never replaced: a character
//   device or a FIFO with a reader is written in place, anything else (a directory, a
//   block device, a socket, a FIFO nobody reads) is refused.
// The written file is gone afterwards whatever the outcome.
#pragma once

#include <string>

namespace plat {

/// The path a write to `target` lands on: `target` with its chain of symbolic links
/// followed (a link's relative target is taken from the link's folder). The target
/// itself when it is no link, or "-".
std::string ReplaceDestination(const std::string& target);

/// Puts the finished file `written` in the place of `target` (native paths) as above.
/// False with a message in `error` (when given) on failure.
bool ReplaceWithFile(const std::string& written, const std::string& target, std::string* error = nullptr);

/// The name a write of `target` is made under until it is put in place: hidden, in the
/// target's folder, stamped with this process's id (".NAME.PID" and `suffix`), so that
/// the partial file of a killed write can be told from one still being written. Either
/// form of path: a program path keeps its backslashes.
std::u16string PartialFileFor(const std::u16string& target, const std::u16string& suffix);
/// The same for a native path.
std::string PartialFileFor(const std::string& target, const char* suffix = ".part");

/// The suffixes of the partial files this program writes (named as above): exports
/// write ".export-part", every other writer ".part". The start-up sweep removes these
/// and nothing else.
inline constexpr const char* kPartialFileSuffixes[] = {".export-part", ".part"};

/// Removes the partial files of `suffix` (named as above) in the native `folder` whose
/// process has ended; those of a write still running stay, and so does anything that
/// is not a regular file itself (a symbolic link of that name, a folder, a FIFO). The
/// folder alone is looked at, not the folders in it. The number removed.
int RemoveEndedPartialFiles(const std::string& folder, const std::string& suffix);
/// The same for every suffix of kPartialFileSuffixes.
int RemoveEndedPartialFiles(const std::string& folder);

}  // namespace plat
