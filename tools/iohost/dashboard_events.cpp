// The dashboard's event stream (server-sent events): a snapshot of every
// value first, then the values that changed, gathered for at most
// kValuesPeriodMs so that a fast bus costs a browser a few messages a
// second, not one per exchange; the status of buses and modules at each
// tick of the station monitor; and a new snapshot whenever the stream's
// change queue overflowed, since the page cannot know what it missed.
#include <httplib.h>

#include <map>
#include <utility>

#include "dashboard_server.h"
#include "event_log.h"
#include "host/value_text.h"
#include "station_image.h"

namespace iohost {
namespace {

constexpr unsigned kWaitMs = 100;          // longest wait for changes before the stream looks at its clock
constexpr unsigned kValuesPeriodMs = 250;  // changes are sent at most this often
constexpr std::size_t kTakeAtOnce = 1024;

std::string Event(const char* name, const std::string& data) {
  return std::string("event: ") + name + "\ndata: " + data + "\n\n";
}

class EventStream {
 public:
  EventStream(Runtime& runtime, const StationMonitor& monitor, const std::atomic<bool>& stopping)
      : runtime_(runtime), monitor_(monitor), stopping_(stopping),
        queue_(runtime.Image().Subscribe(DashboardServer::kStreamQueue)) {}
  ~EventStream() { runtime_.Image().Unsubscribe(queue_); }
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  // One round: waits up to kWaitMs for changes and sends what is due. False
  // ends the stream (the server stops, or the browser went away).
  bool Pump(httplib::DataSink& sink) {
    if (stopping_.load()) return false;
    std::string out;
    if (!started_) {
      // At once: the page shows nothing until the snapshot comes. The
      // browser reconnects after 2 s when the stream breaks.
      started_ = true;
      lastValuesUs_ = MonotonicUs();
      out = "retry: 2000\n\n" + Snapshot();
      return sink.write(out.data(), out.size());
    }
    taken_.clear();
    queue_->Take(taken_, kTakeAtOnce, kWaitMs);
    for (const Change& change : taken_) {
      if (change.variable == Change::kStateChanged) continue;  // the status tick tells
      pending_[{change.module, change.variable}] = {TextOf(change), monitor_.EpochMs(change.timeUs)};
    }
    const std::uint64_t now = MonotonicUs();
    const std::uint64_t dropped = queue_->Dropped();
    if (dropped != dropped_) {
      dropped_ = dropped;
      pending_.clear();
      out += Snapshot();
    } else if (!pending_.empty() && now - lastValuesUs_ >= kValuesPeriodMs * 1000ULL) {
      std::vector<ChangedValue> changes;
      for (auto& [key, value] : pending_) {
        changes.push_back({key.first, key.second, std::move(value.first), value.second});
      }
      pending_.clear();
      out += Event("values", ChangesJson(monitor_.EpochMs(now), changes));
      lastValuesUs_ = now;
    }
    const StationStatus status = monitor_.Latest();
    if (status.timeMs != statusMs_) {
      statusMs_ = status.timeMs;
      out += Event("status", StatusJson(status, nullptr));
    }
    return out.empty() || sink.write(out.data(), out.size());
  }

 private:
  std::string TextOf(const Change& change) const {
    const RuntimeVariable& var = runtime_.Modules()[change.module].variables[change.variable];
    if (change.hasValue) return host::FormatValue(var.config->typeCode, change.value);
    return runtime_.Image().ReadVariable(change.module, change.variable).text;  // a STRING
  }

  std::string Snapshot() {
    const auto values = ValueTexts(runtime_);
    const StationStatus status = monitor_.Latest();
    statusMs_ = status.timeMs;
    return Event("snapshot", StatusJson(status, &values));
  }

  Runtime& runtime_;
  const StationMonitor& monitor_;
  const std::atomic<bool>& stopping_;
  std::shared_ptr<ChangeQueue> queue_;
  std::vector<Change> taken_;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::pair<std::string, std::uint64_t>> pending_;
  bool started_ = false;
  std::uint64_t lastValuesUs_ = 0;
  std::uint64_t statusMs_ = 0;
  std::uint64_t dropped_ = 0;
};

}  // namespace

void DashboardServer::Events(httplib::Response& response) {
  if (streams_.fetch_add(1) >= kMaxEventStreams) {
    --streams_;
    response.status = 503;
    response.set_content(AnswerJson(false, "too many event streams: at most " + std::to_string(kMaxEventStreams)),
                         "application/json");
    return;
  }
  auto stream = std::make_shared<EventStream>(runtime_, monitor_, stopping_);
  response.set_header("Cache-Control", "no-store");
  response.set_chunked_content_provider(
      "text/event-stream", [stream](std::size_t, httplib::DataSink& sink) { return stream->Pump(sink); },
      [this, stream](bool) mutable {
        stream.reset();
        --streams_;
      });
}

}  // namespace iohost
