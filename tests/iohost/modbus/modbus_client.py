#!/usr/bin/python3
"""An independent Modbus TCP client (pymodbus) against iohost's server.

Usage: modbus_client.py PORT UNIT

Reads the test station's constants in both kinds of registers, writes an
analog output and a digital output and reads them back once the host has
scanned them, and checks the exception codes. Prints one line per check;
the exit status is the number of failed checks.
"""
import sys
import time

from pymodbus.client import ModbusTcpClient
from pymodbus.constants import Endian
from pymodbus.payload import BinaryPayloadBuilder, BinaryPayloadDecoder
from pymodbus.pdu import ExceptionResponse

port = int(sys.argv[1])
unit = int(sys.argv[2])
failed = 0


def check(what, ok, detail=""):
    global failed
    print(("ok   " if ok else "FAIL ") + what + (": " + str(detail) if detail else ""), flush=True)
    if not ok:
        failed += 1


def decoder(registers):
    return BinaryPayloadDecoder.fromRegisters(registers, byteorder=Endian.Big, wordorder=Endian.Big)


def exception_of(response):
    return response.exception_code if isinstance(response, ExceptionResponse) else None


client = ModbusTcpClient("127.0.0.1", port=port, timeout=3)
check("connect", client.connect())

# Input registers 0-9: T SINT, T UINT, T UDINT (2), T LINT (4), T REAL (2)
rr = client.read_input_registers(0, 10, slave=unit)
check("read input registers", not rr.isError(), rr)
if not rr.isError():
    d = decoder(rr.registers)
    check("SINT", d.decode_16bit_int() == -5)
    check("UINT", d.decode_16bit_uint() == 65000)
    check("UDINT", d.decode_32bit_uint() == 4000000000)
    check("LINT", d.decode_64bit_int() == -9000000000000)
    value = d.decode_32bit_float()
    check("REAL", value == 0.25, value)

# Writes: AO 0 (holding 0-1, REAL) and DO 0 (coil 0).
b = BinaryPayloadBuilder(byteorder=Endian.Big, wordorder=Endian.Big)
b.add_32bit_float(6.5)
wr = client.write_registers(0, b.to_registers(), slave=unit)
check("write AO 0", not wr.isError(), wr)
wc = client.write_coil(0, True, slave=unit)
check("write DO 0", not wc.isError(), wc)
deadline = time.monotonic() + 10
ao = do = None
while time.monotonic() < deadline:
    hr = client.read_holding_registers(0, 2, slave=unit)
    cr = client.read_coils(0, 1, slave=unit)
    if not hr.isError() and not cr.isError():
        ao = decoder(hr.registers).decode_32bit_float()
        do = cr.bits[0]
        if ao == 6.5 and do:
            break
    time.sleep(0.05)
check("AO 0 reads back after the scan", ao == 6.5, ao)
check("DO 0 reads back after the scan", do is True, do)

# Exceptions.
check("unmapped input register: 2", exception_of(client.read_input_registers(500, 1, slave=unit)) == 2)
check("half a REAL: 2", exception_of(client.write_register(1, 0, slave=unit)) == 2)
b = BinaryPayloadBuilder(byteorder=Endian.Big, wordorder=Endian.Big)
b.add_32bit_float(float("inf"))
check("infinite REAL: 3", exception_of(client.write_registers(0, b.to_registers(), slave=unit)) == 3)
check("another unit: 11", exception_of(client.read_input_registers(0, 1, slave=unit + 1)) == 11)

client.close()
sys.exit(failed)
