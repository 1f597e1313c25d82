// Real peers for the broker tests: a mosquitto broker on a free loopback
// port and child processes (the Python host application, iohost itself),
// each started and stopped by its process id. Readiness is polled (the
// broker accepts a connection, the host says READY), never slept for.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../host_fixture.h"
#include "loopback_port.h"

namespace mqtttest {

using loopback::Accepts;
using loopback::FreePort;

inline std::string TempDir() {
  char pattern[] = "/tmp/iohost-mqtt-XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir != nullptr ? dir : "/tmp";
}

// A child process with its standard input and output on pipes.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv, bool pipes = true) {
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (pipes && (pipe(in) != 0 || pipe(out) != 0)) return;
    pid_ = fork();
    if (pid_ == 0) {
      if (pipes) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        close(in[1]);
        close(out[0]);
      } else {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
      }
      std::vector<char*> args;
      for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    if (pipes) {
      close(in[0]);
      close(out[1]);
      stdin_ = in[1];
      stdout_ = out[0];
    }
  }
  ~Child() { Stop(SIGTERM); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return pid_; }
  int Out() const { return stdout_; }
  bool Running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  void Write(const std::string& line) {
    if (stdin_ >= 0 && write(stdin_, line.data(), line.size()) < 0) ADD_FAILURE() << "child's input closed";
  }
  // Signals the child by its id and reaps it (a bounded wait, then SIGKILL).
  void Stop(int signal) {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    if (!iohosttest::WaitFor([this] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 5000)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

// mosquitto on 127.0.0.1:port. Sessions and queued messages persist over a
// restart, so a host application that was subscribed misses nothing the
// broker took while it was away. `access`: the broker's lines on who may
// connect (anonymous clients by default).
class Broker {
 public:
  explicit Broker(const std::string& access = "allow_anonymous true\n") : dir_(TempDir()), port_(FreePort()) {
    // Started as root, the broker drops to its own user, which must be able
    // to write its persistence file here.
    chmod(dir_.c_str(), 0777);
    std::ofstream(dir_ + "/mosquitto.conf") << "listener " << port_ << " 127.0.0.1\n"
                                            << access << "persistence true\n"
                                            << "persistence_location " << dir_ << "/\n"
                                            << "queue_qos0_messages true\nmax_queued_messages 100000\n"
                                            << "log_type error\n";
    Start();
  }
  bool Start() {
    process_ = std::make_unique<Child>(std::vector<std::string>{"/usr/sbin/mosquitto", "-c", dir_ + "/mosquitto.conf"},
                                       false);
    return iohosttest::WaitFor([this] { return Accepts(port_); }, 10000);
  }
  void Stop() { process_.reset(); }
  unsigned Port() const { return port_; }
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
  unsigned port_;
  std::unique_ptr<Child> process_;
};

struct Metric {
  std::string name, alias, datatype, value, timestamp, properties;
  bool historical = false;
};
struct Message {
  std::string topic;
  long seq = -1;
  std::vector<Metric> metrics;
  std::string Type() const {  // NBIRTH, DDATA, ...
    const std::size_t a = topic.find('/', topic.find('/') + 1);
    return topic.substr(a + 1, topic.find('/', a + 1) - a - 1);
  }
  std::string Device() const {
    std::size_t slash = 0;
    for (int i = 0; i < 4 && slash != std::string::npos; ++i) slash = topic.find('/', slash + 1);
    return slash == std::string::npos ? std::string() : topic.substr(slash + 1);
  }
  const Metric* Find(const std::string& name) const {
    for (const Metric& m : metrics) if (m.name == name) return &m;
    return nullptr;
  }
};

// The Python host application (tests/iohost/mqtt/spb_host.py).
class HostApp {
 public:
  HostApp(unsigned port, const std::string& clientId = "test-host")
      : child_({"/usr/bin/python3", SPB_HOST_SCRIPT, std::to_string(port), SPB_PYTHON_DIR, clientId}) {
    reader_ = std::thread([this] { Read(); });
    EXPECT_TRUE(iohosttest::WaitFor([this] { return Ready(); }, 15000)) << "the host application did not start";
  }
  ~HostApp() {
    child_.Write("QUIT\n");
    child_.Stop(SIGTERM);
    reader_.join();
  }
  void Send(const std::string& line) { child_.Write(line + "\n"); }
  std::vector<Message> Messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  bool Ready() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ready_;
  }
  // The first message at or after index `from` that satisfies match.
  bool WaitMessage(const std::function<bool(const Message&)>& match, std::size_t from = 0, unsigned timeoutMs = 10000,
                   Message* found = nullptr, std::size_t* index = nullptr) {
    return iohosttest::WaitFor([&] {
      std::lock_guard<std::mutex> lock(mutex_);
      for (std::size_t i = from; i < messages_.size(); ++i) {
        if (!match(messages_[i])) continue;
        if (found != nullptr) *found = messages_[i];
        if (index != nullptr) *index = i;
        return true;
      }
      return false;
    }, timeoutMs);
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.size();
  }

 private:
  void Read() {
    std::string pending;
    char buffer[4096];
    Message current;
    for (;;) {
      const ssize_t n = read(child_.Out(), buffer, sizeof buffer);
      if (n <= 0) return;
      pending.append(buffer, static_cast<std::size_t>(n));
      std::size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        std::lock_guard<std::mutex> lock(mutex_);
        if (line == "READY") {
          ready_ = true;
        } else if (line.rfind("MSG ", 0) == 0) {
          current = Message();
          const std::size_t space = line.find(' ', 4);
          current.topic = line.substr(4, space - 4);
          const std::size_t seq = line.find("seq=");
          if (line[seq + 4] != '-') current.seq = std::atol(line.c_str() + seq + 4);
        } else if (line.rfind("M ", 0) == 0) {
          std::vector<std::string> fields;
          std::size_t start = 2;
          for (;;) {
            const std::size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
          }
          fields.resize(7);
          current.metrics.push_back({fields[0], fields[1], fields[2], fields[3], fields[5], fields[6], fields[4] == "1"});
        } else if (line == "END") {
          messages_.push_back(current);
        }
      }
    }
  }

  Child child_;
  std::thread reader_;
  std::mutex mutex_;
  bool ready_ = false;
  std::vector<Message> messages_;
};

}  // namespace mqtttest
