// TPersistent's assignment protocol and the list-property filer.
#include "platform/rtl/Persistent.h"

namespace voxa {

// Assignment is a double dispatch: Assign hands over to the source's AssignTo, and when neither
// side overrides it the destination raises the conversion error. For streaming, ReadProperties and
// WriteProperties both call the instance's DefineProperties, which passes its callbacks to the
// filer's DefineProperty. The filer runs the callback that fits its direction, and inside it a
// list must be begun before strings are read or written. The current list and the writer's path
// are set only while that callback runs.
void TPersistent::Assign(const TPersistent& Source) { Source.AssignTo(*this); }

void TPersistent::AssignTo(TPersistent& Dest) const { Dest.AssignError(*this); }

void TPersistent::DefineProperties(TFiler&) {}

void TPersistent::AssignError(const TPersistent& Source) const {
  throw EConvertError(std::string("Cannot assign a ") + Source.ClassName() + " to a " + ClassName());
}

std::string TFiler::PropertyPath(const std::string& Name) const {
  return prefix_.empty() ? Name : prefix_ + "." + Name;
}

void TReader::ReadProperties(TPersistent& Instance) { Instance.DefineProperties(*this); }

void TReader::DefineProperty(const std::string& Name, const std::function<void(TReader&)>& ReadData,
                             const std::function<void(TWriter&)>&, bool) {
  const auto it = lists_.find(PropertyPath(Name));
  // A property that the lists do not hold is no error: the callback is not run and the instance
  // keeps its present value.
  if (it == lists_.end() || !ReadData) return;
  current_ = &it->second;
  next_ = 0;
  inList_ = false;
  try {
    ReadData(*this);
  } catch (...) {
    current_ = nullptr;
    throw;
  }
  current_ = nullptr;
}

void TReader::ReadListBegin() {
  if (!current_ || inList_) throw EReadError("Invalid stream format");
  inList_ = true;
  next_ = 0;
}

bool TReader::EndOfList() const { return !inList_ || next_ >= current_->size(); }

std::string TReader::ReadString() {
  if (EndOfList()) throw EReadError("Invalid stream format");
  return (*current_)[next_++];
}

void TReader::ReadListEnd() {
  if (!inList_) throw EReadError("Invalid stream format");
  inList_ = false;
}

void TWriter::WriteProperties(TPersistent& Instance) { Instance.DefineProperties(*this); }

void TWriter::DefineProperty(const std::string& Name, const std::function<void(TReader&)>&,
                             const std::function<void(TWriter&)>& WriteData, bool HasData) {
  if (!HasData || !WriteData) return;
  // WriteListBegin takes a non-empty path as the sign that a property is being written.
  path_ = PropertyPath(Name);
  try {
    WriteData(*this);
  } catch (...) {
    path_.clear();
    current_ = nullptr;
    throw;
  }
  path_.clear();
  current_ = nullptr;
}

void TWriter::WriteListBegin() {
  if (path_.empty() || current_) throw EFilerError("Invalid stream format");
  // The entry is created if missing, and clearing it makes a second write replace the strings
  // instead of adding to them.
  current_ = &lists_[path_];
  current_->clear();
}

void TWriter::WriteString(std::string_view S) {
  if (!current_) throw EFilerError("Invalid stream format");
  current_->emplace_back(S);
}

void TWriter::WriteListEnd() {
  if (!current_) throw EFilerError("Invalid stream format");
  current_ = nullptr;
}

}  // namespace voxa
