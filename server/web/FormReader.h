// Reads a form body as it streams in (urlencoded or multipart, through libmicrohttpd's post
// processor): its fields in their order, and each uploaded part into a file of its own under a
// fresh folder of the request (made on the first file, mode 0700, the files 0600), listed as
// field=path the way the request keeps its uploads. The folder goes with the reader.
//
// Upload progress: a multipart body whose URL names an upload (the query field VOXA_RequestID)
// registers it in the application's upload registry while it is read, so that a page can
// attach a TXMLUploadProgress to it; when the reader goes (the body is in, or the client left)
// the upload's named event is signalled and the registration removed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/WideStrings.h"
#include "server/web/IncomingRequest.h"

struct MHD_Connection;
struct MHD_PostProcessor;

namespace voxa {

class TXMLApplication;

/// The query field that names an upload for the pages watching its progress.
inline constexpr const char* kUploadIDField = "VOXA_RequestID";

class TFormReader {
 public:
  /// A reader for the connection's body, or null when the body is no form. With an
  /// Application, a multipart body of a request naming an upload registers it there.
  static std::unique_ptr<TFormReader> Create(MHD_Connection* Connection, const std::string& TempDir, unsigned MaxFields,
                                             TXMLApplication* Application = nullptr);
  ~TFormReader();
  TFormReader(const TFormReader&) = delete;
  TFormReader& operator=(const TFormReader&) = delete;

  /// Feeds the next piece of the body; false when the body is malformed or a file failed.
  bool Feed(const char* Data, std::size_t Size);
  /// Ends the body: the fields and files go to In; false when the body was malformed.
  bool Finish(TIncomingRequest& In);
  /// True when a file could not be stored (a failure of the server, not of the client).
  bool StoreFailed() const noexcept { return storeFailed_; }
  /// True when the form held more than MaxFields fields and files.
  bool TooLarge() const noexcept { return tooLarge_; }
  /// The folder of the uploaded files; empty until the first file.
  const std::string& Folder() const noexcept { return folder_; }
  /// The folder is left to whoever deletes the files (the request); it is emptied later.
  std::string ReleaseFolder();

 private:
  TFormReader(const std::string& TempDir, unsigned MaxFields) : tempDir_(TempDir), maxFields_(MaxFields) {}
  static int OnData(void* Self, int Kind, const char* Key, const char* FileName, const char* Data,
                    std::uint64_t Offset, std::size_t Size);
  bool Part(const char* Key, const char* FileName, const char* Data, std::uint64_t Offset, std::size_t Size);
  bool OpenFile(const std::string& Field, const std::string& ClientName);
  void CloseFile();
  // Registers upload ID with Application unless some request registered it already.
  void RegisterUpload(TXMLApplication& Application, const std::string& ID);

  MHD_PostProcessor* processor_ = nullptr;
  std::string tempDir_;
  unsigned maxFields_;
  std::string folder_;
  TNameValues fields_;
  TWideStrings files_;
  int file_ = -1;
  bool skipping_ = false;  // a file part without a file name (no file chosen)
  int fileCount_ = 0;
  bool failed_ = false;
  bool storeFailed_ = false;
  bool tooLarge_ = false;
  TXMLApplication* uploadApplication_ = nullptr;  // set while the upload uploadID_ is registered
  std::string uploadID_;
};

/// Removes Folder and what is left in it (uploads the request did not move); nothing when empty.
void RemoveUploadFolder(const std::string& Folder);

}  // namespace voxa
