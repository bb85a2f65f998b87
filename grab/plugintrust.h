// Which MP3 encoder plug-in files the program may run (docs/plugin.md). A plug-in is a shared
// library: loading it runs its code with the user's rights, and the profile that names it
// (QUILLET.INI of the directory the program starts in) comes with any folder. So a name in a
// profile alone never gets a file loaded. Trusted are, as files (wherever a profile names them):
// the installed plug-in (lame_enc.so in the package library directory) and, for a program that
// runs from its build tree, that tree's plugins/lame_enc/lame_enc.so; and every file the user
// trusted (chosen with Find, confirmed in the program's box, allowed with quillet-grab
// --allow-plugin), kept with the SHA-256 of its content in the user's own store. A file whose
// content changed since it was trusted is untrusted again.
#pragma once

#include <string>

#include "services/fileio.h"

// A plug-in file opened for a look. Only a regular file is opened, and the open never waits (a
// named pipe or a device is refused at once); the file opened is the one the resolved path
// names at that moment. Everything done with the file afterwards (hashing, reading its symbols,
// loading it) goes through the descriptor.
class PluginFile {
  public:
    explicit PluginFile(const std::string& named);
    PluginFile(const PluginFile&) = delete;
    PluginFile& operator=(const PluginFile&) = delete;

    bool Opened() const { return fd_.valid(); }
    int Fd() const { return fd_.get(); }
    // Absolute, every symbolic link resolved; as named (made absolute) when it does not resolve.
    const std::string& Path() const { return path_; }
    // Why it was not opened ("it is not a regular file", the system's text).
    const std::string& Error() const { return error_; }
    // It exists but is a named pipe, a device, a directory or the like.
    bool NotRegular() const { return notRegular_; }

  private:
    std::string path_;
    std::string error_;
    bool notRegular_ = false;
    FileDescriptor fd_;
};

struct PluginTrust {
    bool trusted = false;
    std::string digest;  // SHA-256 of the content read, in hex; empty when it was not read
    std::string reason;  // why it is not trusted
};

// Whether the opened file may run. The installed and the build tree's plug-in are trusted as
// they are; any other file when the store holds its path with the digest of its present content.
PluginTrust CheckPluginTrust(const PluginFile& file);

// Records in the user's store that the opened file, with the content of digest (its present one
// when digest is empty), is trusted from now on. False with the reason (naming the store) when
// the store cannot be written or the file not read.
bool RecordPluginTrust(const PluginFile& file, const std::string& digest, std::string* why);
// Opens the file named and records it.
bool TrustPlugin(const std::string& named, std::string* why);

// The user's store: trusted-plugins in $XDG_CONFIG_HOME/quillet (~/.config/quillet), one line
// per file, "SHA-256 PATH". Empty when there is no home directory.
std::string PluginTrustStorePath();

// The SHA-256 of the whole file behind fd, in lower-case hex; empty with *why when it cannot be
// read.
std::string FileDigest(int fd, std::string* why);

// What loading an untrusted plug-in does: the tools refuse it; the desktop program asks the
// user through the prompt service, and Yes records the trust. Refuse until a program says so.
enum class UntrustedPluginPolicy { Refuse, Ask };
void SetUntrustedPluginPolicy(UntrustedPluginPolicy policy);
UntrustedPluginPolicy CurrentUntrustedPluginPolicy();
