"""Small helpers for writing Standard MIDI Files in our tools."""
import struct


def varlen(value):
    """A variable-length quantity: 7 bits per byte, most significant first."""
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(out)


def chunk(events):
    """A track chunk of (tick, order, payload) events; at one tick they keep
    their order key (offs before ons where the maker numbers them so)."""
    events.sort(key=lambda e: (e[0], e[1]))
    parts = []
    now = 0
    for tick, _order, payload in events:
        parts.append(varlen(tick - now))
        parts.append(payload)
        now = tick
    parts.append(b"\x00\xff\x2f\x00")
    data = b"".join(parts)
    return b"MTrk" + struct.pack(">I", len(data)) + data
