// File URIs of drag and drop: the folder a drop target names, and the URIs of the files the
// program offers a target.
#pragma once

#include <string>

// The folder a drop target asks for, from the path it names: a local file URI
// ("file:///dir/name", "file://localhost/dir/name", "file://HOST/dir/name" with this computer's
// host name, or "file:/dir/name"; escapes like %20 decoded) or an absolute path. The path is
// cut before its last "/" ("/dir/name" gives "/dir", "/dir/" gives "/dir", "/name" gives "/"),
// and that folder must exist. False, with the reason in *reason, otherwise: nothing may be
// written for a target of another host, a relative path or a folder that is not there.
bool DropTargetDirectory(const std::string& target, std::string* directory, std::string* reason);

// "file://" and the absolute path, each byte outside letters, digits, "-._~/" as %XX.
std::string FileUri(const std::string& path);
