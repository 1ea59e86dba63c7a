// The request context: Local store, the layered reads through Profile and GlobalParams.
#include "foundation/XMLContext.h"

namespace voxa {

// Local is created here and never replaced afterwards, so the other methods use local_ without a
// null check. The two parents start out null and are tested before each use.
TXMLContext::TXMLContext() : local_(MakeRef<TXMLHashMap>()) {}

TXMLContext::~TXMLContext() {
  // Entries may hold objects that refer back to the context: they go first. A store that only
  // this context holds releases them itself, in the same order, as it goes.
  if (local_->RefCount() > 1) local_->Clear();
}

// Asks Local, then Profile, then GlobalParams, and stops at the first store that holds the name.
// With Name="" in Local and Name="x" in Profile the result is the empty string, not "x".
std::string TXMLContext::LayeredValue(const std::string& Name) {
  // An entry of Local hides the parents, also when its value is empty.
  if (const TContextItem* e = local_->Find(Name)) return e->Value;
  if (profile_) {
    std::string v = profile_->GetValue(Name);
    // An empty value may mean an empty entry or no entry, so IndexOf settles it: an entry that
    // exists but is empty still hides GlobalParams.
    if (!v.empty() || profile_->IndexOf(Name) != -1) return v;
  }
  return globalParams_ ? globalParams_->GetValue(Name) : std::string();
}

// --- IXMLContext ---

void TXMLContext::AssignImpl(const Ref<IXMLContext>& Source) {
  // Only Local is emptied. The parents stay until Merge replaces them, and it does so only for a
  // Source that has parents of its own to offer.
  local_->Clear();
  Merge(Source);
}

void TXMLContext::MergeImpl(const Ref<IXMLContext>& Source) {
  local_->Merge(Source);
  // A Source without IXMLContext3 leaves both parents as they were. One that has it replaces both,
  // even with null, and the parent stores are then shared rather than copied.
  if (const Ref<IXMLContext3> source = Supports<IXMLContext3>(Source)) {
    globalParams_ = source->GetGlobalParams();
    profile_ = source->GetProfile();
  }
}

// Parents are untouched, so a name can still read as non-empty after a Clear.
void TXMLContext::ClearImpl() { local_->Clear(); }

Ref<IXMLContext> TXMLContext::CloneImpl() { throw Exception("TXMLContext.Clone no implemtened"); }

std::string TXMLContext::GetNameImpl(int Index) { return local_->GetName(Index); }

TObject* TXMLContext::GetSelfImpl() { return local_->GetSelf(); }

std::string TXMLContext::GetValueImpl(const std::string& Name) { return LayeredValue(Name); }

// Positions here count Local's entries alone, as in GetName and GetCount. An index from IndexOf
// fits only when Local itself holds the name.
std::string TXMLContext::GetValueAtImpl(int Index) { return local_->GetValueAt(Index); }

// Values that are visible only through a parent do not appear in the output.
std::string TXMLContext::ToXMLImpl(const std::string& RootName) { return local_->ToXML(RootName); }

int TXMLContext::IndexOfImpl(const std::string& Name) {
  // The index belongs to whichever store answered.
  int index = local_->IndexOf(Name);
  // A name missing from Local but at place 3 of Profile gives 3. That proves the name exists, but
  // it is no position in Local.
  if (index == -1 && profile_) index = profile_->IndexOf(Name);
  if (index == -1 && globalParams_) index = globalParams_->IndexOf(Name);
  return index;
}

// The write goes to Local even when the current value was read from a parent, and the parent keeps
// its own value.
void TXMLContext::SetValueImpl(const std::string& Name, const std::string& Value) { local_->SetValue(Name, Value); }

std::string TXMLContext::GetCommaTextImpl() { return local_->GetCommaText(); }

void TXMLContext::SetCommaTextImpl(const std::string& Text) { local_->SetCommaText(Text); }

int TXMLContext::GetCountImpl() { return local_->GetCount(); }

std::string TXMLContext::GetTextImpl() { return local_->GetText(); }

void TXMLContext::SetTextImpl(const std::string& Text) { local_->SetText(Text); }

std::string TXMLContext::GetValuesImpl(const std::string& Name) { return GetValue(Name); }

void TXMLContext::SetValuesImpl(const std::string& Name, const std::string& Value) { local_->SetValues(Name, Value); }

Ref<IXMLCursor> TXMLContext::GetCursorImpl(const std::string& Name) { return local_->GetCursor(Name); }

void TXMLContext::SetCursorImpl(const std::string& Name, const Ref<IXMLCursor>& Cursor) {
  local_->SetCursor(Name, Cursor);
}

// --- IXMLContext2 ---

int TXMLContext::GetTag(const std::string& Name) { return local_->GetTag(Name); }

int TXMLContext::GetTagAt(int Index) { return local_->GetTagAt(Index); }

// There is no fallback for objects, tags and cursors: a name held only by a parent gets Local's
// answer for an absent name.
Ref<IInterface> TXMLContext::GetObject(const std::string& Name) { return local_->GetObject(Name); }

Ref<IInterface> TXMLContext::GetObjectAt(int Index) { return local_->GetObjectAt(Index); }

void TXMLContext::SetTag(const std::string& Name, int Tag) { local_->SetTag(Name, Tag); }

void TXMLContext::SetObject(const std::string& Name, const Ref<IInterface>& Obj) { local_->SetObject(Name, Obj); }

void TXMLContext::SetTagAt(int Index, int Tag) { local_->SetTagAt(Index, Tag); }

void TXMLContext::SetValueAt(int Index, const std::string& Value) { local_->SetValueAt(Index, Value); }

void TXMLContext::SetValueAndObject(const std::string& Name, const std::string& Value, const Ref<IInterface>& Obj) {
  local_->SetValueAndObject(Name, Value, Obj);
}

void TXMLContext::SetValueAndTag(const std::string& Name, const std::string& Value, int Tag) {
  local_->SetValueAndTag(Name, Value, Tag);
}

void TXMLContext::SetClientValue(const std::string& Name, const std::string& Value) {
  local_->SetClientValue(Name, Value);
}

TValueOrigin TXMLContext::GetOriginAt(int Index) { return local_->GetOriginAt(Index); }

bool TXMLContext::FindServerValue(const std::string& Name, std::string& Value) {
  // The layered read over server values: a client entry counts as absent at every layer.
  if (local_->FindServerValue(Name, Value)) return true;
  // The bool result tells found from absent, so no second lookup is needed for empty values as in
  // LayeredValue. A client entry in Local therefore hides a server value in Profile from GetValue,
  // but not from this read.
  if (profile_ && profile_->FindServerValue(Name, Value)) return true;
  return globalParams_ && globalParams_->FindServerValue(Name, Value);
}

// --- IXMLContext3 ---

Ref<IXMLContext2> TXMLContext::GetGlobalParams() { return globalParams_; }

Ref<IXMLContext2> TXMLContext::GetProfile() { return profile_; }

void TXMLContext::SetGlobalParams(const Ref<IXMLContext2>& Value) { globalParams_ = Value; }

// Null removes the layer. The chain of parents must not lead back to this context, or the read of
// an absent name would never end.
void TXMLContext::SetProfile(const Ref<IXMLContext2>& Value) { profile_ = Value; }

}  // namespace voxa
