#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

// A file that closes itself.
using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Opens, for reading ("r" or "rb") or for writing from its start ("w" or "wb"), a file that someone else may have put
// there, such as a member's recording or the log, never waiting for anyone: anything but a regular file in its place,
// such as a named pipe, is refused and never read or written. For writing, so is a symbolic link, which could lead to a
// file that would be emptied. Null on failure, with `error` saying why, as "is not a regular file", as "is a symbolic
// link, which is not followed", or as an invalid argument for any other mode.
File OpenRegularFile(const std::filesystem::path& path, const char* mode, std::error_code& error);
