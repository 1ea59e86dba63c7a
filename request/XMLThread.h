// TXMLThread: the base class of every framework thread (over std::thread: created suspended or
// not, Start, Terminate/Terminated, WaitFor, FreeOnTerminate), and the thread registry that
// lists the framework's threads for its administration. The host creates the registry
// (ThreadList); without one threads run normally, keep ID 0 and are not listed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Exception.h"
#include "platform/rtl/DateTime.h"

namespace voxa {

/// A misuse of a thread object (starting it twice, waiting for a self-freeing thread).
VOXA_DECLARE_EXCEPTION(EThread, Exception);

class TXMLThreadList;

/// Base of the framework's worker threads; subclasses implement Execute.
class TXMLThread {
 public:
  /// Registers the thread; its body runs only after Start (or AfterConstruction when not
  /// CreateSuspended), so a running thread always has its registration, time and name.
  explicit TXMLThread(bool CreateSuspended);
  /// Leaves the registry, then terminates and waits for a thread still running. By then the
  /// subclass's members are gone: destroy a thread that may still run with Free (or hold it in
  /// a TXMLThreadPtr), which waits for the body before any destructor runs.
  virtual ~TXMLThread();
  TXMLThread(const TXMLThread&) = delete;
  TXMLThread& operator=(const TXMLThread&) = delete;

  /// Constructs a T and completes its construction (starts it unless created suspended).
  template <class T, class... Args>
  static T* Create(Args&&... args) {
    T* thread = new T(std::forward<Args>(args)...);
    thread->AfterConstruction();
    return thread;
  }
  /// Completes construction: sets Name to the class name and starts a thread not created suspended.
  void AfterConstruction();
  /// Terminates the thread, waits for its body (a suspended one never runs) and deletes the
  /// object. EThread for a self-freeing thread (it deletes itself) or a call from the body.
  void Free();
  /// Deleter of TXMLThreadPtr: Free.
  struct Deleter {
    void operator()(TXMLThread* Thread) const { Thread->Free(); }
  };
  /// Starts the body of a suspended thread; EThread when it was started before.
  void Start();
  /// Asks the body to stop; the body tests Terminated.
  void Terminate() noexcept { terminated_.store(true); }
  /// True once Terminate was called.
  bool Terminated() const noexcept { return terminated_.load(); }
  /// True once the body has returned.
  bool Finished() const noexcept { return finished_.load(); }
  /// Waits until the body has returned; its ReturnValue. EThread for a self-freeing thread.
  int WaitFor();
  /// True: the object deletes itself on its own thread when the body returns.
  std::atomic<bool> FreeOnTerminate{false};

  /// Local date and time at construction.
  const TDateTime CreationTime;
  /// The number the thread registry gave; 0 when no registry existed.
  std::int32_t ID() const noexcept { return id_; }
  /// The class name (set when construction completes).
  std::string Name() const;
  /// What the thread is doing, in the subclass's words; empty at construction.
  std::string Infos() const;
  void SetInfos(std::string Value);
  /// The message of an exception that ended the body; empty when none did.
  std::string FatalException() const;

 protected:
  /// The thread's body.
  virtual void Execute() = 0;
  /// The result WaitFor reports.
  std::atomic<int> ReturnValue{0};

 private:
  friend void ThreadListAdd(TXMLThreadList* List, TXMLThread* Thread);
  void Run();

  std::int32_t id_ = 0;
  TXMLThreadList* registry_ = nullptr;  // the registry this thread is listed in, if any
  bool createSuspended_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  mutable std::mutex lock_;  // guards name_, infos_, fatal_ and the start of thread_
  std::string name_;
  std::string infos_;
  std::string fatal_;
  std::thread thread_;
};

/// Owns a thread object that is not self-freeing; destroying the pointer frees the thread safely.
template <class T>
using TXMLThreadPtr = std::unique_ptr<T, TXMLThread::Deleter>;

/// The thread registry: the listed threads in registration order and the next ID to give.
class TXMLThreadList {
 public:
  /// Readers hold it while they walk List.
  std::mutex Lock;
  /// The listed threads, in registration order.
  std::vector<TXMLThread*> List;
  /// The ID given to the next thread; IDs are never reused. It starts at 1, so that ID 0
  /// always means "not listed".
  std::int32_t NextID = 1;
};

/// The process-wide thread registry; the host creates it, nothing in the system does.
inline std::atomic<TXMLThreadList*> ThreadList{nullptr};

/// Gives Thread the next ID and appends it (nothing when List is null).
void ThreadListAdd(TXMLThreadList* List, TXMLThread* Thread);
/// Removes the first thread listed with ID (nothing when List is null or none matches).
void ThreadListRemove(TXMLThreadList* List, std::int32_t ID);

}  // namespace voxa
