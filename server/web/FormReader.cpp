// The streaming form reader.
#include "server/web/FormReader.h"

#include <fcntl.h>
#include <microhttpd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "foundation/FileUtils.h"
#include "foundation/TraceLog.h"
#include "platform/NamedEvent.h"
#include "platform/rtl/SysUtils.h"
#include "server/UploadProgress.h"
#include "server/XMLApplication.h"

namespace voxa {

namespace {

constexpr std::size_t kProcessorBuffer = 64 * 1024;

// Writes all of data, going on after a short write. On false, errno still tells the caller why,
// unless write returned 0.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::unique_ptr<TFormReader> TFormReader::Create(MHD_Connection* Connection, const std::string& TempDir,
                                                 unsigned MaxFields, TXMLApplication* Application) {
  std::unique_ptr<TFormReader> reader(new TFormReader(TempDir, MaxFields));
  auto iterator = [](void* cls, MHD_ValueKind kind, const char* key, const char* filename, const char*, const char*,
                     const char* data, uint64_t off, size_t size) -> MHD_Result {
    return OnData(cls, kind, key, filename, data, off, size) ? MHD_YES : MHD_NO;
  };
  reader->processor_ = MHD_create_post_processor(Connection, kProcessorBuffer, iterator, reader.get());
  // Without a processor the caller gets null, and the host then collects the body as raw bytes.
  if (!reader->processor_) return nullptr;
  const char* type = MHD_lookup_connection_value(Connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
  const char* id = MHD_lookup_connection_value(Connection, MHD_GET_ARGUMENT_KIND, kUploadIDField);
  constexpr std::string_view kMultipart = "multipart/form-data";
  // Only the first 19 characters of the content type are compared, without regard to case, so the
  // boundary parameter that follows does not matter.
  if (Application && type && id && *id && SameText(std::string_view(type).substr(0, kMultipart.size()), kMultipart))
    reader->RegisterUpload(*Application, id);
  return reader;
}

void TFormReader::RegisterUpload(TXMLApplication& Application, const std::string& ID) {
  std::lock_guard guard(Application.UploadsLock);
  // Returning here leaves uploadApplication_ null, so this reader's destructor does not end the
  // registration that belongs to the other upload.
  if (Application.Uploads.IndexOf(ID) >= 0) return;  // another upload of that name is watched
  Application.Uploads.Add(ID);
  uploadApplication_ = &Application;
  uploadID_ = ID;
}

TFormReader::~TFormReader() {
  // The processor goes first because destroying it can still deliver a last value to Part, which
  // needs the members alive. The file is closed before its folder is removed.
  if (processor_) MHD_destroy_post_processor(processor_);
  CloseFile();
  RemoveUploadFolder(folder_);
  if (uploadApplication_) {
    // A page that attached waits for this signal: the upload ended.
    SetNamedEvent(UploadProgressEventName(uploadID_));
    uploadApplication_->UploadUnregister(uploadID_);
  }
}

int TFormReader::OnData(void* Self, int, const char* Key, const char* FileName, const char* Data, std::uint64_t Offset,
                        std::size_t Size) {
  return static_cast<TFormReader*>(Self)->Part(Key, FileName, Data, Offset, Size) ? 1 : 0;
}

bool TFormReader::Part(const char* Key, const char* FileName, const char* Data, std::uint64_t Offset, std::size_t Size) {
  const std::string key = Key ? Key : "";
  // The processor delivers a part in pieces, and Offset is the position of the piece within the
  // part. Pieces with a higher offset continue the field or file opened here.
  if (Offset == 0) {  // a new field or file begins
    CloseFile();
    // Tested before the part is added: with a limit of 10000, the part that follows 10000 stored
    // fields and files fails. Parts skipped for want of a file name add nothing to the count.
    if (fields_.size() + static_cast<std::size_t>(fileCount_) >= maxFields_) {
      failed_ = tooLarge_ = true;
      return false;
    }
    skipping_ = false;
    if (FileName) {
      if (*FileName == '\0') {
        skipping_ = true;
      } else if (!OpenFile(key, FileName)) {
        failed_ = storeFailed_ = true;
        return false;
      }
    } else {
      fields_.emplace_back(key, std::string());
    }
  }
  // A field with an empty value ends here, already listed with an empty string by the step above.
  if (skipping_ || Size == 0) return true;
  if (file_ >= 0) {
    if (WriteAll(file_, Data, Size)) return true;
    if (LogErrorEnabled) WriteLog(Logger, nullptr, 1, "THttpHost", "Cannot write an uploaded file: " + std::string(std::strerror(errno)));
    failed_ = storeFailed_ = true;
    return false;
  }
  if (!fields_.empty()) fields_.back().second.append(Data, Size);
  return true;
}

bool TFormReader::OpenFile(const std::string& Field, const std::string& ClientName) {
  try {
    if (folder_.empty()) {
      std::string pattern = (tempDir_.empty() ? std::filesystem::temp_directory_path().string() : tempDir_) +
                            "/voxa-upload-XXXXXX";
      // mkdtemp replaces the six X in place, so pattern holds the real folder name afterwards.
      if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
      folder_ = pattern;
    }
    // Each file in a folder of its own: two parts may carry the same client file name.
    const std::string dir = folder_ + "/" + std::to_string(++fileCount_);
    if (::mkdir(dir.c_str(), 0700) != 0) throw std::system_error(errno, std::generic_category(), "mkdir");
    const std::string path = AddUploadedFile(files_, Field, dir, ClientName);
    // O_EXCL makes the open fail if the path already exists, instead of writing into that file.
    file_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file_ < 0) throw std::system_error(errno, std::generic_category(), "open");
    return true;
  } catch (const std::exception& e) {
    if (LogErrorEnabled) WriteLog(Logger, nullptr, 1, "THttpHost", std::string("Cannot store an uploaded file: ") + e.what());
    // The failure is returned as false, since this runs inside a callback of a C library, which an
    // exception should not cross.
    return false;
  }
}

void TFormReader::CloseFile() {
  if (file_ >= 0) ::close(file_);
  file_ = -1;
}

bool TFormReader::Feed(const char* Data, std::size_t Size) {
  if (failed_) return false;
  if (MHD_post_process(processor_, Data, Size) != MHD_YES) failed_ = true;
  return !failed_;
}

bool TFormReader::Finish(TIncomingRequest& In) {
  // Destroying the processor completes the parse and may deliver the last urlencoded value, so
  // failed_ and fields_ are looked at only afterwards. The pointer is cleared to keep the
  // destructor from destroying it again.
  const bool complete = MHD_destroy_post_processor(processor_) == MHD_YES;
  processor_ = nullptr;
  CloseFile();
  // On failure In receives nothing and the folder stays with the reader, whose destructor removes
  // it.
  if (failed_ || !complete) return false;
  for (auto& field : fields_) In.FormFields.push_back(std::move(field));
  fields_.clear();
  In.Files.Assign(files_);
  files_.Clear();
  return true;
}

// folder_ is left empty, so the destructor has no folder to remove.
std::string TFormReader::ReleaseFolder() { return std::exchange(folder_, std::string()); }

void RemoveUploadFolder(const std::string& Folder) {
  if (!Folder.empty()) DeleteDirectory(Folder, false);
}

}  // namespace voxa
