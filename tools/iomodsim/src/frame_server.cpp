/*
 * Serves the bus over a file descriptor on its own thread. Run reads bytes, feeds them to a
 * FrameAssembler, and passes each finished frame to Bus::Respond with the line's present rate. It
 * then writes any reply in full. A nonblocking wake pipe lets Stop interrupt every wait. Start
 * takes ownership of the descriptor, and Stop, also run by the destructor, joins the thread before
 * closing the descriptors.
 */
#include "frame_server.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "iomodsim/bus.h"
#include "protocol.h"

namespace sim {
namespace {

constexpr int kWriteWaitMs = 1000;  // a reply that cannot be written for this long is dropped

// The rate the line runs at now: on a pseudo-terminal, the one its other
// side set last. 0 when the descriptor is not a terminal.
unsigned LineBaud(int fd) {
  // A rate missing from the table also gives 0.
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) return 0;
  switch (::cfgetospeed(&settings)) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    case B460800: return 460800;
    case B921600: return 921600;
    default: return 0;
  }
}

// Setting -1 makes a second Stop harmless.
void CloseIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

// Always returns false so callers can return it directly. It reads errno, so it must run before
// any other call that could change errno.
bool SystemError(std::string* error, const std::string& what) {
  if (error) *error = what + ": " + std::strerror(errno);
  return false;
}

FrameServer::FrameServer(Bus& bus) : bus_(bus) {}

FrameServer::~FrameServer() { Stop(); }

// On every failure the passed descriptor is closed, so the caller never closes it.
bool FrameServer::Start(int fd, std::string* error) {
  if (thread_.joinable()) {
    ::close(fd);
    if (error) *error = "already serving";
    return false;
  }
  int wake[2];
  // Nonblocking, so the wake write in Stop cannot block even if the pipe is full.
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(fd);
    return SystemError(error, "pipe");
  }
  int flags = ::fcntl(fd, F_GETFL);
  // With the descriptor nonblocking, read and write never hold the thread; waits happen only in
  // poll, where the wake pipe can end them.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    SystemError(error, "fcntl");
    ::close(fd);
    ::close(wake[0]);
    ::close(wake[1]);
    return false;
  }
  fd_ = fd;
  wakeRead_ = wake[0];
  wakeWrite_ = wake[1];
  // Cleared before the thread starts so that a restarted server runs.
  stopping_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void FrameServer::Stop() {
  if (thread_.joinable()) {
    stopping_ = true;
    char byte = 0;
    // A failed write is ignored: a full pipe already holds a pending wake byte.
    [[maybe_unused]] ssize_t written = ::write(wakeWrite_, &byte, 1);
    thread_.join();
  }
  // Closed only after the join, so the thread never uses a closed descriptor.
  CloseIfOpen(fd_);
  CloseIfOpen(wakeRead_);
  CloseIfOpen(wakeWrite_);
}

void FrameServer::Run() {
  // It lives across reads, so a frame split over several reads is still joined up.
  FrameAssembler assembler;
  char buffer[256];
  while (!stopping_) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Any event on the wake pipe ends the thread.
    if (fds[1].revents != 0) return;
    if (fds[0].revents & (POLLERR | POLLNVAL)) return;
    ssize_t count = ::read(fd_, buffer, sizeof buffer);
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (count <= 0) {
      // The other end is gone (a device unplugged, a pty without reader): wait, then try again.
      pollfd wait = {wakeRead_, POLLIN, 0};
      ::poll(&wait, 1, 100);
      // The wait is on the wake pipe, so Stop ends it at once.
      continue;
    }
    for (ssize_t i = 0; i < count; ++i) {
      if (!assembler.Add(buffer[i])) continue;
      // The rate is read for each frame, so a client's rate change applies to its next request.
      if (auto reply = bus_.Respond(assembler.Take(), LineBaud(fd_))) {
        // After a failed write the rest of this read's bytes are not fed to the assembler.
        if (!WriteAll(*reply)) break;
      }
    }
  }
}

// Loops over partial writes. It returns false if the line stays unwritable for kWriteWaitMs, if
// poll fails, or if Stop wakes it.
bool FrameServer::WriteAll(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size() && !stopping_) {
    ssize_t count = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (count > 0) {
      done += static_cast<std::size_t>(count);
      continue;
    }
    if (count < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd fds[2] = {{fd_, POLLOUT, 0}, {wakeRead_, POLLIN, 0}};
    if (::poll(fds, 2, kWriteWaitMs) <= 0 || fds[1].revents != 0) return false;
  }
  return done == bytes.size();
}

}  // namespace sim
