// Stand-in for the VCL's persistent-object base (TPersistent) and the least of its property
// streaming that the system's lists need: a filer that reads and writes a property as a list
// of strings. A component's streamed lists are kept as TPropertyLists, keyed by the property
// path ("InputParams.Strings"), in place of the binary form-file format.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exception.h"
#include "platform/Object.h"
#include "platform/rtl/Streams.h"  // EFilerError, EReadError

namespace voxa {

/// Delphi's TNotifyEvent: a handler called with the object that sends the notification.
using TNotifyEvent = std::function<void(TObject* Sender)>;

class TFiler;
class TReader;
class TWriter;

/// Base of objects that can be copied onto each other and stream their properties.
class TPersistent : public TObject {
 public:
  /// Copies Source into this object; the base lets Source assign itself (AssignTo).
  virtual void Assign(const TPersistent& Source);
  /// The Delphi class name, used in the assignment error.
  virtual const char* ClassName() const noexcept { return "TPersistent"; }

 protected:
  /// Copies this object into Dest; the base raises the assignment error.
  virtual void AssignTo(TPersistent& Dest) const;
  /// Declares the properties that are streamed by their own reader and writer.
  virtual void DefineProperties(TFiler& Filer);
  /// Raises EConvertError "Cannot assign a <Source> to a <this>".
  [[noreturn]] void AssignError(const TPersistent& Source) const;

  friend class TReader;
  friend class TWriter;
};

/// Streamed list properties of one component: property path -> its strings.
using TPropertyLists = std::map<std::string, std::vector<std::string>>;

/// Common part of TReader and TWriter: the property path prefix and the ancestor.
class TFiler {
 public:
  virtual ~TFiler() = default;
  /// Declares a property: the reader calls ReadData when it holds the property, the writer
  /// calls WriteData when HasData.
  virtual void DefineProperty(const std::string& Name, const std::function<void(TReader&)>& ReadData,
                              const std::function<void(TWriter&)>& WriteData, bool HasData) = 0;
  /// The object being compared against when writing (the inherited value), or null.
  const TPersistent* Ancestor() const noexcept { return ancestor_; }
  /// Sets the ancestor used by the next WriteProperties.
  void SetAncestor(const TPersistent* Ancestor) noexcept { ancestor_ = Ancestor; }

 protected:
  explicit TFiler(std::string prefix) : prefix_(std::move(prefix)) {}
  /// "Prefix.Name", or Name without a prefix.
  std::string PropertyPath(const std::string& Name) const;

 private:
  std::string prefix_;
  const TPersistent* ancestor_ = nullptr;
};

/// Reads streamed list properties of an object back from TPropertyLists.
class TReader : public TFiler {
 public:
  /// Reads from `lists` the properties under `prefix` (the property name of the object).
  TReader(const TPropertyLists& lists, std::string prefix) : TFiler(std::move(prefix)), lists_(lists) {}
  /// Lets Instance read each property it defines that the lists hold.
  void ReadProperties(TPersistent& Instance);
  void DefineProperty(const std::string& Name, const std::function<void(TReader&)>& ReadData,
                      const std::function<void(TWriter&)>& WriteData, bool HasData) override;
  /// Starts reading the current property's list; EReadError when no list is being read.
  void ReadListBegin();
  /// True when the current list has no further string.
  bool EndOfList() const;
  /// The next string of the current list; EReadError past its end.
  std::string ReadString();
  /// Ends reading the current list.
  void ReadListEnd();

 private:
  const TPropertyLists& lists_;
  const std::vector<std::string>* current_ = nullptr;
  bool inList_ = false;
  std::size_t next_ = 0;
};

/// Writes streamed list properties of an object into TPropertyLists.
class TWriter : public TFiler {
 public:
  /// Writes into `lists` under `prefix` (the property name of the object).
  TWriter(TPropertyLists& lists, std::string prefix) : TFiler(std::move(prefix)), lists_(lists) {}
  /// Lets Instance write each property it defines that has data.
  void WriteProperties(TPersistent& Instance);
  void DefineProperty(const std::string& Name, const std::function<void(TReader&)>& ReadData,
                      const std::function<void(TWriter&)>& WriteData, bool HasData) override;
  /// Starts the current property's list (emptied).
  void WriteListBegin();
  /// Appends a string to the current list.
  void WriteString(std::string_view S);
  /// Ends the current list.
  void WriteListEnd();

 private:
  TPropertyLists& lists_;
  std::vector<std::string>* current_ = nullptr;
  std::string path_;
};

}  // namespace voxa
