/*
 * Keeps a copy of every variable, counter and pending write, each in a per-module or per-bus slot
 * with its own mutex. Subscriber queues are fixed-size rings. A bus thread calls ApplyWrites
 * before a scan, AfterExchange after each exchange, AfterScan afterwards, and TakeWritten to
 * choose the next module. Consumers copy data under the slot lock and format it outside the lock.
 * The lock order is module, then subscribers, then queue.
 */
#include "station_image.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "host/value_text.h"

namespace iohost {

// A capacity of 0 becomes 1, so the modulo arithmetic never divides by zero.
ChangeQueue::ChangeQueue(std::size_t capacity) : ring_(std::max<std::size_t>(capacity, 1)) {}

void ChangeQueue::Push(const Change& change) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // When the ring is full, the newest change is dropped and the oldest ones are kept.
    if (count_ == ring_.size()) {
      ++dropped_;
      return;
    }
    // This is the tail index. For example, with capacity 4, head 3 and count 2, it is (3 + 2) % 4
    // = 1.
    ring_[(head_ + count_) % ring_.size()] = change;
    ++count_;
  }
  // The notify comes after the lock is released, so the woken Take does not block straight away on
  // the mutex.
  ready_.notify_one();
}

std::size_t ChangeQueue::Take(std::vector<Change>& out, std::size_t max, unsigned timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate guards against spurious wakeups. If the timeout passes with the queue empty,
  // Take returns 0.
  ready_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return count_ != 0; });
  const std::size_t taken = std::min(max, count_);
  for (std::size_t i = 0; i < taken; ++i) {
    out.push_back(ring_[head_]);
    head_ = (head_ + 1) % ring_.size();
  }
  count_ -= taken;
  return taken;
}

std::uint64_t ChangeQueue::Dropped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

StationImage::StationImage(Runtime& runtime) : runtime_(runtime) {
  for (const RuntimeModule& module : runtime.Modules()) {
    auto slots = std::make_unique<ModuleSlots>();
    for (const RuntimeVariable& var : module.variables) {
      Slot slot;
      slot.typeCode = var.config->typeCode;
      // A variable with no data gets an empty value and an empty pending buffer. Readers treat an
      // empty value as holding no value.
      if (var.var.data != nullptr) {
        const std::size_t size = host::ValueSize(slot.typeCode);
        slot.value.assign(var.var.data, var.var.data + size);
        slot.pending.resize(size);
      }
      slots->slots.push_back(std::move(slot));
    }
    modules_.push_back(std::move(slots));
  }
  for (std::size_t b = 0; b < runtime.Buses().size(); ++b) {
    buses_.push_back(std::make_unique<BusSlot>());
    // Each module is queued at most once, so a ring as long as the bus's module count (at least 1)
    // never overflows.
    buses_.back()->written.resize(std::max<std::size_t>(runtime.Buses()[b]->modules.size(), 1));
  }
}

std::size_t StationImage::IndexOf(const RuntimeModule& module) const {
  // The module must be an element of runtime_.Modules(), and that vector must not reallocate after
  // construction.
  return static_cast<std::size_t>(&module - runtime_.Modules().data());
}

void StationImage::Publish(const Change& change) {
  std::lock_guard<std::mutex> lock(subscribersMutex_);
  for (const auto& queue : subscribers_) queue->Push(change);
}

// real-time path: no allocation.
void StationImage::AfterExchange(const RuntimeModule& module, std::uint64_t timeUs) {
  const std::size_t m = IndexOf(module);
  ModuleSlots& slots = *modules_[m];
  // One lock for the whole exchange. Publishing under it keeps a module's
  // changes in order; the subscribers' locks are only ever taken inside it,
  // never the other way round.
  std::lock_guard<std::mutex> lock(slots.mutex);
  for (std::size_t v = 0; v < module.variables.size(); ++v) {
    const std::uint8_t* data = module.variables[v].var.data;
    Slot& slot = slots.slots[v];
    // Unchanged bytes publish nothing and keep the old timestamp.
    if (data == nullptr || std::memcmp(slot.value.data(), data, slot.value.size()) == 0) continue;
    std::memcpy(slot.value.data(), data, slot.value.size());
    slot.timeUs = timeUs;
    Change change;
    change.module = static_cast<std::uint32_t>(m);
    change.variable = static_cast<std::uint32_t>(v);
    change.timeUs = timeUs;
    // Values longer than kValueBytes are published with hasValue false.
    if (slot.value.size() <= Change::kValueBytes) {
      std::memcpy(change.value, data, slot.value.size());
      change.hasValue = true;
    }
    Publish(change);
  }
}

// real-time path: no allocation.
void StationImage::AfterScan(const RuntimeModule& module, const RuntimeBus& bus) {
  const std::size_t m = IndexOf(module);
  ModuleSlots& slots = *modules_[m];
  bool stateChanged = false;
  {
    std::lock_guard<std::mutex> lock(slots.mutex);
    const ModuleCounters& before = slots.counters;
    // Only a change in whether there is a status, or in the last status itself, is published.
    // Other counter changes are copied silently.
    stateChanged = before.hasStatus != module.counters.hasStatus || before.lastStatus != module.counters.lastStatus;
    slots.counters = module.counters;
  }
  // The bus lock is taken only after the module lock is released, so the two are never held
  // together.
  const std::size_t b = module.busIndex;
  {
    std::lock_guard<std::mutex> lock(buses_[b]->mutex);
    buses_[b]->counters = bus.counters;
  }
  if (stateChanged) {
    Change change;
    change.module = static_cast<std::uint32_t>(m);
    change.variable = Change::kStateChanged;
    change.timeUs = module.counters.lastScanUs;
    Publish(change);
  }
}

// real-time path: no allocation.
void StationImage::ApplyWrites(RuntimeModule& module) {
  ModuleSlots& slots = *modules_[IndexOf(module)];
  std::lock_guard<std::mutex> lock(slots.mutex);
  for (std::size_t v = 0; v < slots.slots.size(); ++v) {
    Slot& slot = slots.slots[v];
    if (!slot.hasPending) continue;
    // The pending buffer was sized to the variable's value, and Write rejects variables that have
    // no data.
    std::memcpy(module.variables[v].var.data, slot.pending.data(), slot.pending.size());
    slot.hasPending = false;
  }
}

void StationImage::QueueWritten(std::size_t m) {
  BusSlot& bus = *buses_[runtime_.Modules()[m].busIndex];
  std::lock_guard<std::mutex> lock(bus.mutex);
  // A module that is already queued, or a ring that is full, leaves the ring unchanged. The flag
  // is read and written only under the bus mutex.
  if (modules_[m]->queuedAsWritten || bus.writtenCount == bus.written.size()) return;
  modules_[m]->queuedAsWritten = true;
  bus.written[(bus.writtenHead + bus.writtenCount) % bus.written.size()] = static_cast<std::uint32_t>(m);
  ++bus.writtenCount;
}

// real-time path: no allocation.
RuntimeModule* StationImage::TakeWritten(std::size_t b) {
  BusSlot& bus = *buses_[b];
  std::lock_guard<std::mutex> lock(bus.mutex);
  if (bus.writtenCount == 0) return nullptr;
  const std::uint32_t m = bus.written[bus.writtenHead];
  bus.writtenHead = (bus.writtenHead + 1) % bus.written.size();
  --bus.writtenCount;
  // Clearing the flag lets a later write queue this module again.
  modules_[m]->queuedAsWritten = false;
  return &runtime_.Modules()[m];
}

std::size_t StationImage::WrittenCount(std::size_t b) const {
  std::lock_guard<std::mutex> lock(buses_[b]->mutex);
  return buses_[b]->writtenCount;
}

ModuleImage StationImage::ReadModule(std::size_t m) const {
  const ModuleSlots& slots = *modules_[m];
  const RuntimeModule& module = runtime_.Modules()[m];
  ModuleImage image;
  image.initializeFailed = module.initializeFailed;
  std::vector<Slot> copy;
  {
    std::lock_guard<std::mutex> lock(slots.mutex);
    image.counters = slots.counters;
    copy = slots.slots;
  }
  // Formatted outside the lock: the bus thread never waits for text.
  for (const Slot& slot : copy) {
    image.variables.push_back(
        {slot.value.empty() ? std::string() : host::FormatValue(slot.typeCode, slot.value.data()), slot.timeUs});
  }
  return image;
}

ModuleCounters StationImage::ReadCounters(std::size_t m) const {
  std::lock_guard<std::mutex> lock(modules_[m]->mutex);
  return modules_[m]->counters;
}

VariableImage StationImage::ReadVariable(std::size_t m, std::size_t v) const {
  std::vector<std::uint8_t> value;
  std::uint8_t typeCode = 0;
  VariableImage image;
  {
    std::lock_guard<std::mutex> lock(modules_[m]->mutex);
    const Slot& slot = modules_[m]->slots[v];
    value = slot.value;
    typeCode = slot.typeCode;
    image.timeUs = slot.timeUs;
  }
  if (!value.empty()) image.text = host::FormatValue(typeCode, value.data());
  return image;
}

bool StationImage::ReadBytes(std::size_t m, std::size_t v, std::uint8_t* out, std::size_t size) const {
  std::lock_guard<std::mutex> lock(modules_[m]->mutex);
  const Slot& slot = modules_[m]->slots[v];
  // Returns false when the variable has no value or the buffer is too small. Exactly the value's
  // size is copied.
  if (slot.value.empty() || size < slot.value.size()) return false;
  std::memcpy(out, slot.value.data(), slot.value.size());
  return true;
}

BusCounters StationImage::ReadBus(std::size_t b) const {
  std::lock_guard<std::mutex> lock(buses_[b]->mutex);
  return buses_[b]->counters;
}

std::optional<std::string> StationImage::ReadValue(const std::string& moduleName,
                                                   const std::string& variableName) const {
  RuntimeModule* module = runtime_.FindModule(moduleName);
  if (module == nullptr) return std::nullopt;
  const std::size_t m = IndexOf(*module);
  for (std::size_t v = 0; v < module->variables.size(); ++v) {
    // The first variable whose name matches is used.
    if (module->variables[v].config->name != variableName) continue;
    std::vector<std::uint8_t> value;
    std::uint8_t typeCode = 0;
    {
      std::lock_guard<std::mutex> lock(modules_[m]->mutex);
      value = modules_[m]->slots[v].value;
      typeCode = modules_[m]->slots[v].typeCode;
    }
    if (value.empty()) return std::nullopt;
    return host::FormatValue(typeCode, value.data());
  }
  return std::nullopt;
}

std::shared_ptr<ChangeQueue> StationImage::Subscribe(std::size_t capacity) {
  auto queue = std::make_shared<ChangeQueue>(capacity);
  std::lock_guard<std::mutex> lock(subscribersMutex_);
  subscribers_.push_back(queue);
  return queue;
}

void StationImage::Unsubscribe(const std::shared_ptr<ChangeQueue>& queue) {
  std::lock_guard<std::mutex> lock(subscribersMutex_);
  // Removal is by pointer identity, and the queue lives on for whoever still holds it.
  subscribers_.erase(std::remove(subscribers_.begin(), subscribers_.end(), queue), subscribers_.end());
}

bool StationImage::Write(const std::string& moduleName, const std::string& variableName, const std::string& text,
                         std::string* message) {
  RuntimeModule* module = runtime_.FindModule(moduleName);
  if (module == nullptr) {
    *message = "no module \"" + moduleName + "\"";
    return false;
  }
  const std::size_t m = IndexOf(*module);
  for (std::size_t v = 0; v < module->variables.size(); ++v) {
    const RuntimeVariable& var = module->variables[v];
    if (var.config->name != variableName) continue;
    if (var.var.data == nullptr) {
      *message = "variable \"" + variableName + "\" holds no value";
      return false;
    }
    // The buffer is large enough for any type's encoding, and only pending.size() bytes of it are
    // copied.
    std::uint8_t value[host::kStringRecordSize];
    if (!host::EncodeValue(var.config->typeCode, text, value, message)) return false;
    {
      std::lock_guard<std::mutex> lock(modules_[m]->mutex);
      Slot& slot = modules_[m]->slots[v];
      std::memcpy(slot.pending.data(), value, slot.pending.size());
      // A write that is still pending is replaced here.
      slot.hasPending = true;
    }
    // The bus mutex is taken only after the module lock is released.
    QueueWritten(m);
    *message = moduleName + " " + variableName + " = " + host::FormatValue(var.config->typeCode, value);
    return true;
  }
  *message = "module \"" + moduleName + "\" has no variable \"" + variableName + "\"";
  return false;
}

}  // namespace iohost
