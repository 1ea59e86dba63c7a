// The framework thread base and the thread registry.
#include "request/XMLThread.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace voxa {

namespace {

// The class name of `type` without its namespaces ("TXMLSMTPThread").
std::string ClassNameOf(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                         &std::free);
  std::string name = status == 0 && demangled ? demangled.get() : type.name();
  const std::size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

}  // namespace

TXMLThread::TXMLThread(bool CreateSuspended)
    : CreationTime(Now()), createSuspended_(CreateSuspended), name_("TXMLThread") {
  // The subclass's own name is known only once construction completes (AfterConstruction).
  ThreadListAdd(ThreadList.load(), this);
}

TXMLThread::~TXMLThread() {
  // Only the registry this thread entered: an unlisted thread must not remove another's entry.
  ThreadListRemove(registry_, id_);
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // a self-freeing thread ends right after this destructor
    return;
  }
  Terminate();
  thread_.join();
}

void TXMLThread::Free() {
  if (FreeOnTerminate) throw EThread("Cannot call Free on a thread that frees itself");
  std::thread body;
  {
    std::lock_guard lock(lock_);
    if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id())
      throw EThread("Cannot call Free from the thread's own body");
    body = std::move(thread_);
  }
  Terminate();
  // The body ends before any destructor runs, so it never sees a destroyed member.
  if (body.joinable()) body.join();
  delete this;
}

void TXMLThread::AfterConstruction() {
  {
    std::lock_guard lock(lock_);
    name_ = ClassNameOf(typeid(*this));
  }
  if (!createSuspended_) Start();
}

void TXMLThread::Start() {
  std::lock_guard lock(lock_);
  if (thread_.joinable() || finished_) throw EThread("Cannot call Start on a running or suspended thread");
  // The body takes lock_ first, so it cannot end (and free itself) before thread_ is assigned.
  thread_ = std::thread([this] { Run(); });
}

void TXMLThread::Run() {
  { std::lock_guard lock(lock_); }
  try {
    Execute();
  } catch (const std::exception& e) {
    std::lock_guard lock(lock_);
    fatal_ = e.what();
  }
  finished_ = true;
  if (FreeOnTerminate) delete this;
}

int TXMLThread::WaitFor() {
  if (FreeOnTerminate) throw EThread("Cannot call WaitFor on a thread that frees itself");
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  return ReturnValue;
}

std::string TXMLThread::Name() const {
  std::lock_guard lock(lock_);
  return name_;
}

std::string TXMLThread::Infos() const {
  std::lock_guard lock(lock_);
  return infos_;
}

void TXMLThread::SetInfos(std::string Value) {
  std::lock_guard lock(lock_);
  infos_ = std::move(Value);
}

std::string TXMLThread::FatalException() const {
  std::lock_guard lock(lock_);
  return fatal_;
}

void ThreadListAdd(TXMLThreadList* List, TXMLThread* Thread) {
  if (!List) return;
  std::lock_guard lock(List->Lock);
  Thread->id_ = List->NextID++;
  Thread->registry_ = List;
  List->List.push_back(Thread);
}

void ThreadListRemove(TXMLThreadList* List, std::int32_t ID) {
  if (!List) return;
  std::lock_guard lock(List->Lock);
  auto it = std::find_if(List->List.begin(), List->List.end(), [&](const TXMLThread* t) { return t->ID() == ID; });
  if (it != List->List.end()) List->List.erase(it);
}

}  // namespace voxa
