// File and folder routines: creating, listing and deleting folders, reading and writing whole
// files as 8-bit or UTF-16LE text, copying, moving and deleting files with readable messages,
// and file ages. The read, write, copy, move, delete and age routines time themselves into
// FileStats when StatsEnabled is on and the record exists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/DateTime.h"

namespace voxa {

class TWideStrings;

/// Creates `dir` and its missing parents; failures are not reported.
void ForceDirectory(std::string_view dir);
/// Appends to `list` the names in `dir` matching `mask` (may hold a sub-folder part; "*.*"
/// matches every name; case is ignored): folders when `folders`, every other entry otherwise.
void ListFiles(std::string_view dir, std::string_view mask, TWideStrings& list, bool folders);
/// Deletes the folder tree `dir`. Symbolic links are removed, never followed. With
/// `raiseErrors` the first file that cannot be deleted raises and stops the walk.
void DeleteDirectory(std::string_view dir, bool raiseErrors);

/// The bytes of the file, unchanged.
std::string ReadAnsiStringFromFile(std::string_view fileName);
/// The text of the file: UTF-16LE after a byte-order mark FF FE, else the file's bytes.
std::string ReadStringFromFile(std::string_view fileName);
/// Writes `text` as UTF-16LE; a new file (or every file when `overwrite`) starts with FF FE,
/// an existing one is appended to. False, or an exception with `raiseErrors`, on failure.
bool WriteWideStringToFile(std::string_view text, std::string_view fileName, bool overwrite, bool raiseErrors);
/// Replaces the file with the bytes of `text` (through a temporary file and a rename).
/// Failures are traced at the error level and give False, or raise with `raiseErrors`.
bool WriteAnsiStringToFile(std::string_view text, std::string_view fileName, bool raiseErrors = false);
/// Replaces the file with `text`, as UTF-16LE with byte-order mark when `unicode`, else as
/// its bytes; raises on failure.
void WriteStringToFile(std::string_view text, std::string_view fileName, bool unicode);
/// Writes an XML text as ISO-8859-15 with its declaration (replacing any existing one);
/// characters the encoding lacks become character references, those XML forbids are replaced
/// (XMLCharSafe). Raises, writing nothing, when the result would not parse back.
void WriteXMLToFile(std::string_view xml, std::string_view fileName);
/// Copies a file, overwriting `dst` unless `strict`; with `strict` a failure raises.
bool CopyFileChecked(std::string_view src, std::string_view dst, bool strict);
/// Moves or renames a file, also across file systems, replacing `dst` only when asked.
bool MoveFileChecked(std::string_view src, std::string_view dst, bool replaceExisting, bool raiseErrors);
/// Deletes a file.
bool DeleteFileChecked(std::string_view fileName, bool raiseErrors);
/// The last-write time as a file time (100 ns units since 1601-01-01 UTC), -1 when there is
/// no such file; wildcards in the name are honoured (first match).
std::int64_t GetFileWriteTime(std::string_view fileName);
/// A file time as a date-time value in UTC.
TDateTime FileTimeToDateTime(std::int64_t fileTime) noexcept;

}  // namespace voxa
