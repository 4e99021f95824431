// The extended attributes of a file, for the settings-file layer's replace:
// the new file must carry what the old one had, POSIX ACLs
// (system.posix_acl_access) among them. Linux has them
// (extended_attributes_linux.cpp); the WebAssembly build's file systems keep
// none (extended_attributes_none.cpp).
#pragma once

// Copies every extended attribute of the file at fromPath onto the open file
// toFd. One that may not be set here (a security label, a trusted.*
// attribute for an ordinary user) is left out, as the file's owner is.
void CopyExtendedAttributes(const char* fromPath, int toFd);
