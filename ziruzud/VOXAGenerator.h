// TVOXAGenerator: the application's identifier generator: named counters kept in a generators
// file or in memory, or asked from a remote server, and generators that give a new GUID at each
// call. The application holds one instance (IXMLApplication2::GetGenerator); scripts reach it as
// "VOXAGenerator". Callers that need a key use NewIdentifier, which refuses an empty value.
//
// Thread safety: every member may be called from any request thread. One lock makes each file
// step (lookup, increment, save) and each in-memory increment atomic; remote calls and GUIDs take
// no lock. Configuration (LoadFromFile, SetURL, SetInMemory, AddCounter) happens before the first
// request.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "interfaces/IXMLContext.h"
#include "interfaces/IXMLCursor.h"
#include "platform/Dispatch.h"

namespace voxa {

/// The generator as scripts see it.
class IVOXAGenerator : public virtual IDispatch {
 public:
  /// The next value of generator Name advanced by Increment (a decimal integer); empty when the
  /// generator is switched off or has no such generator.
  VOXA_SCRIPT_MEMBER(std::string, IncValue, (const std::string&, Name), (const std::string&, Increment));
  /// IncValue with the increment "1".
  VOXA_SCRIPT_MEMBER(std::string, NextValue, (const std::string&, Name));

  /// The members scripts reach by name.
  static const DispatchTable& ScriptMembers() {
    static const DispatchTable table = DispatchTable()
                                           .Method("IncValue", &IVOXAGenerator::IncValue)
                                           .Method("NextValue", &IVOXAGenerator::NextValue);
    return table;
  }
};

class TVOXAGenerator : public TAutoIntfObject<IVOXAGenerator> {
 public:
  static constexpr const char* ClassName = "TVOXAGenerator";

  /// Switched on, with no file, no URL and no counters (every value empty).
  TVOXAGenerator() = default;
  /// In-memory counters that moved are written back to the generators file (a failure is logged).
  ~TVOXAGenerator() override;

  /// Loads the generators file FileName (kept as the file every change is saved to).
  void LoadFromFile(const std::string& FileName);
  /// The remote generator's address: a template whose two "%s" take the name and the increment.
  void SetURL(std::string URL);
  /// Counters live in memory instead of the file; switched on, the counters of the loaded
  /// generators file become the in-memory counters.
  void SetInMemory(bool Value);
  /// Adds (or resets) the in-memory counter Name at Value.
  void AddCounter(const std::string& Name, std::int64_t Value);
  /// Writes the in-memory counters into the generators file (through a temporary file).
  void SaveCounters();
  /// The switch GeneratorEnabled: while off, every value is empty.
  void SetGeneratorEnabled(bool Value) noexcept { enabled_.store(Value); }
  bool GetGeneratorEnabled() const noexcept { return enabled_.load(); }
  /// Whether an in-memory counter moved since the last ClearChanged.
  bool GetChanged() const noexcept { return changed_.load(); }
  void ClearChanged() noexcept { changed_.store(false); }
  /// The in-memory counters (name, value) in the order they were added.
  std::vector<std::pair<std::string, std::int64_t>> Counters() const;

  /// The remote step: the reply of the URL filled with Name and Increment; empty without a URL.
  /// Raises "IncValue returned invalid result" with the reply when it is not an integer or is -1.
  std::string IncValueFromURL(const std::string& Name, const std::string& Increment);
  /// IncValue and NextValue raising unchanged (the engine's direct calls).
  std::string IncValueDirect(const std::string& Name, const std::string& Increment);
  std::string NextValueDirect(const std::string& Name) { return IncValueDirect(Name, "1"); }

 protected:
  std::string IncValueImpl(const std::string& Name, const std::string& Increment) override;
  std::string NextValueImpl(const std::string& Name) override;

 private:
  std::string IncFile(const std::string& Name, const std::string& Increment);
  std::string IncInMemory(const std::string& Name, const std::string& Increment);
  // The generator element named Name (compared exactly), or none. Under lock_.
  Ref<IXMLCursor> FindGenerator(const std::string& Name) const;
  // Writes the document to the generators file; raises "Cannot save generator file ...". Under lock_.
  void SaveDocument();

  std::atomic<bool> enabled_{true};
  std::atomic<bool> changed_{false};
  mutable std::mutex lock_;  // guards document_ and counters_
  std::string fileName_;
  std::string url_;
  bool inMemory_ = false;
  Ref<IXMLCursor> document_;
  std::vector<std::pair<std::string, std::int64_t>> counters_;
};

/// The application's generator; null when there is no application or it holds none.
TVOXAGenerator* ApplicationGenerator() noexcept;

/// The next value of the application's generator Name for a caller that needs a key; raises
/// "TVOXAGenerator.NextValue - No identifier from generator " + Name when none comes (no
/// generator, switched off, a name it does not know).
std::string NewIdentifier(const std::string& Name);

/// A generator configured from the settings (server values): VOXA_GeneratorEnabled ("0" switches
/// it off), VOXA_GeneratorFile (the generators file, relative to ConfigDir; none: no file),
/// VOXA_GeneratorURL (the remote template) and VOXA_GeneratorInMemory ("1": the file's counters
/// are counted in memory and written back when the generator goes).
Ref<TVOXAGenerator> CreateGenerator(const Ref<IXMLContext2>& Settings, const std::string& ConfigDir);

}  // namespace voxa
