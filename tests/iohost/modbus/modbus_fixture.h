// A Modbus server of a running host for the tests: the station's runtime
// against the simulator behind pseudo-terminals, its server on a free
// loopback port, and libmodbus clients of it.
#pragma once

#include <gtest/gtest.h>

#include <modbus/modbus.h>

#include <memory>
#include <string>

#include "../host_fixture.h"
#include "../mqtt/loopback_port.h"
#include "modbus_server.h"

namespace modbustest {

// A libmodbus client connected to 127.0.0.1:port, talking to unit `unit`.
class Client {
 public:
  Client(unsigned port, int unit) : context_(modbus_new_tcp("127.0.0.1", static_cast<int>(port))) {
    modbus_set_slave(context_, unit);
    modbus_set_response_timeout(context_, 2, 0);
    connected_ = modbus_connect(context_) == 0;
  }
  ~Client() {
    modbus_close(context_);
    modbus_free(context_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  bool Connected() const { return connected_; }
  modbus_t* operator*() { return context_; }
  // The exception code of the last failed call (0: the call failed otherwise).
  static int Exception() { return errno > MODBUS_ENOBASE && errno < MODBUS_ENOBASE + 20 ? errno - MODBUS_ENOBASE : 0; }

 private:
  modbus_t* context_;
  bool connected_ = false;
};

struct Server {
  Server(const std::string& modbusTable, const std::string& stationRest, iohost::ModbusTiming timing = {})
      : port(loopback::FreePort()),
        host("[modbus]\nlisten = \"127.0.0.1:" + std::to_string(port) + "\"\n" + modbusTable + stationRest) {
    if (!host.Ok()) return;
    server = std::make_unique<iohost::ModbusServer>(host.Runtime(), nullptr, timing);
    std::string error;
    started = server->Start(&error);
    EXPECT_TRUE(started) << error;
  }
  bool Ok() const { return started; }
  unsigned port;
  iohosttest::RunningHost host;
  std::unique_ptr<iohost::ModbusServer> server;
  bool started = false;
};

}  // namespace modbustest
