// The program's private runtime folder, where a running program keeps what lives only
// as long as it runs (its instance lock, its remote-mixer socket), and the tag that
// names the settings folder in force in such files.
//
// The folder is "$XDG_RUNTIME_DIR/orvixzet", or "orvixzet-<uid>" in the temporary
// folder ($TMPDIR, else /tmp) where no runtime folder is set. It is made with mode
// 0700 when missing and used only while it is a real folder of this user that no one
// else may enter.
#pragma once

#include <string>

namespace plat {

/// The private runtime folder, made when missing; empty when it cannot be made or is
/// a link, not a folder, another user's or open to others.
std::string PrivateRuntimeFolder();

/// Sixteen hex digits that name the settings folder in force (reg::ConfigFolder, made
/// canonical as far as it exists): programs of one settings folder share the tag,
/// programs of two folders have tags of their own.
std::string SettingsFolderTag();

}  // namespace plat
