// The seam between the bus threads and everything that shows or changes
// values (the live table, --json, set/get on standard input, and the
// gateways that come after them). Nothing outside a bus thread touches the
// plug-ins' variables: consumers read this image, follow its changes, and
// write through its one write path.
//
//   image:   the last value of every variable with the time of the exchange
//            that produced it, each module's counters and connect state,
//            each bus's counters;
//   changes: a bounded queue per subscriber of (module, variable, time);
//   writes:  Write(module, variable, text) checks the text against the
//            variable's type and leaves the value for the bus thread, which
//            puts it into the variable before that module's next scan.
//
// Threads. A bus thread publishes its own modules only (AfterExchange,
// AfterScan) and applies their writes (ApplyWrites), holding its bus mutex
// as it does for every plug-in call. Consumers may call Read*, Subscribe,
// ChangeQueue::Take and Write from any thread. Every lock of the image is
// held only for copies of fixed size, never while anything waits, so a bus
// thread never waits for a consumer: a consumer that falls behind loses
// changes from its own queue (counted in Dropped), never bus time.
//
// Ordering. A subscriber sees the changes of one module in the order its
// exchanges produced them; changes of different buses interleave. A queue
// that is full drops the newest change and counts it; the image itself
// still holds the latest value, so a consumer that lost changes reads it
// again (ReadModule) instead of guessing.
//
// Writes. Later writes to one variable replace earlier ones still pending:
// the module gets the last value set. Writes are taken before the first
// scan too (--set), and for any variable with a value; whether a remote
// user may write a variable is the gateway's decision, not the seam's.
// A module with a write pending jumps its bus's round-robin: the bus thread
// asks TakeWritten after every scan and scans the modules written to next,
// in the order their first pending write arrived, each once.
//
// No allocation on a bus thread: every slot and queue is sized when the
// image is built or a subscriber joins.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runtime.h"

namespace iohost {

// One change: a variable's value, or (variable == kStateChanged) the
// module's connect state or counters.
// A change carries the value it changed to when the value fits in
// kValueBytes (every type but STRING), so that a consumer that keeps a
// history (the broker's store-and-forward) keeps each value, not just the
// last one; for a STRING, read the image.
struct Change {
  static constexpr std::uint32_t kStateChanged = 0xFFFFFFFFu;
  static constexpr std::size_t kValueBytes = 8;
  std::uint32_t module = 0;    // index into Runtime::Modules()
  std::uint32_t variable = 0;  // index into the module's variables
  std::uint64_t timeUs = 0;    // MonotonicUs of the exchange that produced it
  std::uint8_t value[kValueBytes] = {};  // the value's bytes, as the variable holds them
  bool hasValue = false;       // false: a STRING or a state change
};

// A subscriber's bounded queue of changes.
class ChangeQueue {
 public:
  explicit ChangeQueue(std::size_t capacity);
  // Waits up to timeoutMs for changes and moves up to max of them into out
  // (appended); the number taken.
  std::size_t Take(std::vector<Change>& out, std::size_t max, unsigned timeoutMs);
  // Changes that arrived while the queue was full.
  std::uint64_t Dropped() const;

 private:
  friend class StationImage;
  void Push(const Change& change);  // bus thread: never waits beyond the copy

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<Change> ring_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  std::uint64_t dropped_ = 0;
};

struct VariableImage {
  std::string text;         // formatted by the reader, not the bus thread
  std::uint64_t timeUs = 0;  // 0: not yet produced by an exchange (initial value)
};

struct ModuleImage {
  ModuleCounters counters;
  bool initializeFailed = false;
  std::vector<VariableImage> variables;  // in station order
};

class StationImage {
 public:
  // Takes every variable's current value (the station's initial values) as
  // its start. Build it before the bus threads start.
  explicit StationImage(Runtime& runtime);
  StationImage(const StationImage&) = delete;
  StationImage& operator=(const StationImage&) = delete;

  // --- bus thread, under the module's bus mutex ---
  // After an exchange: takes the module's changed values, stamped timeUs.
  void AfterExchange(const RuntimeModule& module, std::uint64_t timeUs);
  // After a scan: takes the module's counters and its bus's counters.
  void AfterScan(const RuntimeModule& module, const RuntimeBus& bus);
  // Before a scan: puts the module's pending writes into its variables.
  void ApplyWrites(RuntimeModule& module);
  // The next module of the bus with a write pending that has not been taken
  // yet (null: none), oldest first.
  RuntimeModule* TakeWritten(std::size_t bus);
  // How many modules of the bus wait in TakeWritten's order.
  std::size_t WrittenCount(std::size_t bus) const;

  // --- consumers, any thread ---
  ModuleImage ReadModule(std::size_t module) const;
  ModuleCounters ReadCounters(std::size_t module) const;
  // One variable's last value and its time (the text formatted here, not
  // under the image's lock).
  VariableImage ReadVariable(std::size_t module, std::size_t variable) const;
  BusCounters ReadBus(std::size_t bus) const;
  // The value's bytes as the variable holds them (size: ValueSize of its
  // type), without text and without allocation, for gateways that serve
  // values as numbers; false for a variable that holds none.
  bool ReadBytes(std::size_t module, std::size_t variable, std::uint8_t* out, std::size_t size) const;
  std::optional<std::string> ReadValue(const std::string& module, const std::string& variable) const;
  std::shared_ptr<ChangeQueue> Subscribe(std::size_t capacity);
  void Unsubscribe(const std::shared_ptr<ChangeQueue>& queue);
  // The one write path. False with a message for an unknown module or
  // variable, a variable that holds no value, or text its type cannot hold;
  // otherwise *message says what will be written.
  bool Write(const std::string& module, const std::string& variable, const std::string& text,
             std::string* message);

  Runtime& Owner() { return runtime_; }

 private:
  struct Slot {
    std::uint8_t typeCode = 0;
    std::vector<std::uint8_t> value;    // the last value published
    std::uint64_t timeUs = 0;
    std::vector<std::uint8_t> pending;  // a write waiting for the bus thread
    bool hasPending = false;
  };
  struct ModuleSlots {
    mutable std::mutex mutex;  // guards everything below
    ModuleCounters counters;
    std::vector<Slot> slots;
    bool queuedAsWritten = false;  // in its bus's written ring (guarded by the bus slot's mutex)
  };
  struct BusSlot {
    mutable std::mutex mutex;  // guards everything below
    BusCounters counters;
    // Modules of the bus written to and not yet taken: a ring sized for
    // every module of the station, each in it at most once.
    std::vector<std::uint32_t> written;
    std::size_t writtenHead = 0;
    std::size_t writtenCount = 0;
  };

  std::size_t IndexOf(const RuntimeModule& module) const;
  void QueueWritten(std::size_t module);
  void Publish(const Change& change);

  Runtime& runtime_;
  std::vector<std::unique_ptr<ModuleSlots>> modules_;
  std::vector<std::unique_ptr<BusSlot>> buses_;
  mutable std::mutex subscribersMutex_;
  std::vector<std::shared_ptr<ChangeQueue>> subscribers_;
};

}  // namespace iohost
