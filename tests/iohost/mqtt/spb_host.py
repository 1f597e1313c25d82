#!/usr/bin/python3
"""A Sparkplug host application for the tests: decodes with the Python that
protoc generated from the project's schema (not with the C++ encoder), and
prints one block per message on standard output:

  MSG <topic> seq=<n|-> metrics=<k>
  M <name>\t<alias>\t<datatype>\t<value>\t<historical 0|1>\t<timestamp>\t<props k=v;...>
  END

Standard input takes one command per line:
  DCMD <topic>\t<name or #alias>\t<datatype>\t<field>\t<value>   (field: int long float double bool string)
  RAW <topic> <hex payload>
  STATE <host_id> online|offline    (retained, QoS 1)
  QUIT
"""
import sys, threading, time, json
sys.path.insert(0, sys.argv[2])
import paho.mqtt.client as mqtt
import sparkplug_b_pb2 as spb

port = int(sys.argv[1])
out_lock = threading.Lock()


def emit(text):
    with out_lock:
        sys.stdout.write(text)
        sys.stdout.flush()


def value_of(m):
    kind = m.WhichOneof("value")
    if m.is_null or kind is None:
        return "null"
    v = getattr(m, kind)
    if kind == "int_value":
        # signed types travel as their two's complement bit pattern
        bits = {1: 8, 2: 16, 3: 32}.get(m.datatype)
        if bits and v >= 1 << (bits - 1) and v < 1 << bits:
            v -= 1 << bits
        elif bits and v >= 1 << 31:
            v -= 1 << 32
    if kind == "long_value" and m.datatype == 4 and v >= 1 << 63:
        v -= 1 << 64
    if kind == "boolean_value":
        return "1" if v else "0"
    if kind == "float_value":
        return repr(float(f"{v:.7g}"))
    return str(v)


def on_message(client, userdata, msg):
    if msg.topic.startswith("spBv1.0/STATE/"):
        return
    p = spb.Payload()
    try:
        p.ParseFromString(msg.payload)
    except Exception:
        emit(f"MSG {msg.topic} seq=- metrics=0 undecodable\nEND\n")
        return
    lines = [f"MSG {msg.topic} seq={p.seq if p.HasField('seq') else '-'} metrics={len(p.metrics)}\n"]
    for m in p.metrics:
        props = ";".join(f"{k}={value_of_prop(v)}" for k, v in zip(m.properties.keys, m.properties.values))
        lines.append("M {}\t{}\t{}\t{}\t{}\t{}\t{}\n".format(
            m.name, m.alias if m.HasField("alias") else "-", m.datatype if m.HasField("datatype") else "-",
            value_of(m), 1 if m.is_historical else 0, m.timestamp, props))
    lines.append("END\n")
    emit("".join(lines))


def value_of_prop(v):
    kind = v.WhichOneof("value")
    return "null" if kind is None else str(getattr(v, kind))


subscribed = threading.Event()


def on_connect(client, userdata, flags, rc):
    client.subscribe("spBv1.0/#", qos=1)


def on_subscribe(client, userdata, mid, granted_qos):
    subscribed.set()


client = mqtt.Client(client_id=sys.argv[3], clean_session=False)
client.reconnect_delay_set(min_delay=1, max_delay=1)
client.on_message = on_message
client.on_connect = on_connect
client.on_subscribe = on_subscribe
client.connect("127.0.0.1", port, 30)
client.loop_start()
subscribed.wait(15)
emit("READY\n")

for line in sys.stdin:
    line = line.rstrip("\n")
    if line == "QUIT":
        break
    verb, _, rest = line.partition(" ")
    if verb == "DCMD":
        topic, _, spec = rest.partition("\t")
        name, datatype, field, value = spec.split("\t")
        p = spb.Payload()
        p.timestamp = int(time.time() * 1000)
        m = p.metrics.add()
        if name.startswith("#"):
            m.alias = int(name[1:])
        else:
            m.name = name
        if datatype != "-":
            m.datatype = int(datatype)
        if field == "int":
            m.int_value = int(value) & 0xFFFFFFFF
        elif field == "long":
            m.long_value = int(value) & 0xFFFFFFFFFFFFFFFF
        elif field == "float":
            m.float_value = float(value)
        elif field == "double":
            m.double_value = float(value)
        elif field == "bool":
            m.boolean_value = value == "1"
        elif field == "string":
            m.string_value = value
        client.publish(topic, p.SerializeToString(), qos=0)
    elif verb == "RAW":
        topic, _, hexdata = rest.partition(" ")
        client.publish(topic, bytes.fromhex(hexdata), qos=0)
    elif verb == "STATE":
        host, _, state = rest.partition(" ")
        client.publish("spBv1.0/STATE/" + host,
                       json.dumps({"online": state == "online", "timestamp": int(time.time() * 1000)}),
                       qos=1, retain=True)
    emit("SENT\n")
client.loop_stop()
client.disconnect()
