// SafeLibrary: where plug-in code may come from, and the one way it is loaded.
//
// Code is loaded only from the folders its caller names, only from files whose name
// ends in ".so", never from a file or folder another user could write (group- or
// world-writable, or owned by someone other than root or this user), and through a
// symbolic link only when the link's target is itself such a safe file in a safe
// folder. Every refusal is logged with its reason, before anything is opened.
//
// The effects' plug-in host (effects/PluginLibrary.h adds its folder lists) and the
// file-format plug-ins load through it.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace pluginlib {

/// A file that was found but not taken, and why.
struct Refusal {
  std::string path;
  std::string reason;
};

/// A loaded library; closed when the last holder lets it go.
class Library {
 public:
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  /// The address of an exported symbol, or null.
  void* Symbol(const char* name) const;
  const std::string& GetPath() const { return m_path; }

 private:
  friend std::shared_ptr<Library> Open(const std::string&, const std::vector<std::string>&, std::string*);
  Library(void* handle, std::string path) : m_handle(handle), m_path(std::move(path)) {}
  void* m_handle;
  std::string m_path;
};

/// A folder list of "a:b:c" (empty parts dropped).
std::vector<std::string> SplitFolderList(const std::string& text);

/// Empty when `path` may be loaded as a plug-in of one of `folders`, else the reason.
std::string CheckLibrary(const std::string& path, const std::vector<std::string>& folders);
/// Empty when `folder` itself is a safe place to load from, else the reason.
std::string CheckFolder(const std::string& folder);

/// The ".so" files of `folder` (and its sub-folders with `recurse`), sorted by path,
/// each checked; refused ones go to `refused` (and the log), not to the answer.
std::vector<std::string> FindLibraries(const std::string& folder, bool recurse, std::vector<Refusal>* refused);

/// Loads a checked library; null (with the reason logged and in `reason`) when it is
/// refused or cannot be loaded.
std::shared_ptr<Library> Open(const std::string& path, const std::vector<std::string>& folders,
                              std::string* reason = nullptr);

}  // namespace pluginlib
