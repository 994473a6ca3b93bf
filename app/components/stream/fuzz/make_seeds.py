#!/usr/bin/env python3
"""Hand-assembles the binary seed layouts of the stream tests and the fuzz target."""
import struct
import pathlib

def ss(s):
    b = s.encode('cp1252')
    return bytes([len(b)]) + b

def int8(v): return b'\x02' + struct.pack('<b', v)
def int16(v): return b'\x03' + struct.pack('<h', v)
def int32(v): return b'\x04' + struct.pack('<i', v)
def string(s): return b'\x06' + ss(s)
def ident(s): return b'\x07' + ss(s)
def true(): return b'\x09'
def false(): return b'\x08'
def binary(b): return b'\x0a' + struct.pack('<I', len(b)) + b
def set_(*names): return b'\x0b' + b''.join(ss(n) for n in names) + b'\x00'
def lst(*vals): return b'\x01' + b''.join(vals) + b'\x00'
def wstring(s):
    u = s.encode('utf-16-le')
    return b'\x12' + struct.pack('<I', len(u) // 2) + u

def prop(name, value): return ss(name) + value

def obj(cls, name, props, children=()):
    return ss(cls) + ss(name) + b''.join(props) + b'\x00' + b''.join(children) + b'\x00'

def collection(*items):
    out = b'\x0e'
    for index, props in items:
        if index is not None:
            out += int8(index)
        out += b'\x01' + b''.join(props) + b'\x00'
    return out + b'\x00'

# 2x2 pixel, 24-bit bottom-up BMP: red, green / blue, white
pixels = bytes([0, 0, 255, 0, 255, 0, 0, 0]) + bytes([255, 0, 0, 255, 255, 255, 0, 0])
bmp = (b'BM' + struct.pack('<IHHI', 14 + 40 + len(pixels), 0, 0, 54) +
       struct.pack('<IiiHHIIiiII', 40, 2, 2, 1, 24, 0, len(pixels), 2835, 2835, 0, 0) + pixels)
picture = ss('TBitmap') + struct.pack('<I', len(bmp)) + bmp

body = b'TPF0' + obj('TPanel', 'Panel1', [
    prop('Left', int8(8)),
    prop('Top', int8(0)),
    prop('Width', int16(400)),
    prop('Height', int16(300)),
    prop('Align', ident('alClient')),
    prop('Caption', string('Work space')),
    prop('Font.Style', set_('fsBold', 'fsItalic')),
    prop('Foo.Bar', int32(100000)),
], [
    obj('TLabel', 'Label1', [
        prop('Left', int8(16)),
        prop('Tag', int16(1234)),
        prop('Caption', wstring('Gain \u03a9')),
    ]),
    obj('TGroupBox', 'GroupBox1', [
        prop('Caption', string('Options')),
        prop('Items.Strings', lst(string('one'), string('two'))),
    ], [
        obj('TCheckBox', 'CheckBox1', [
            prop('Checked', true()),
            prop('Enabled', false()),
        ]),
    ]),
    obj('TImage', 'Image1', [
        prop('Picture.Data', binary(picture)),
    ]),
    obj('TStatusBar', 'StatusBar1', [
        prop('Panels', collection((None, [prop('Width', int8(50))]),
                                  (1, [prop('Text', string('x'))]))),
    ]),
])

here = pathlib.Path(__file__).parent / 'corpus'
here.mkdir(exist_ok=True)
(here / 'panel.bin').write_bytes(body)
name = b'PANEL1\x00'
(here / 'panel_res.bin').write_bytes(b'\xff\x0a\x00' + name + struct.pack('<HI', 0x1030, len(body)) + body)
