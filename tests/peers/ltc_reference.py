#!/usr/bin/env python3
"""LTC made and read by libltc (Debian's libltc11, through ctypes): the independent
check of the program's LTC reader and generator. Test code only.

  ltc_reference.py encode OUT.wav --tc HH:MM:SS:FF --fps 24|25|30|29.97df --seconds S [--rate SR]
  ltc_reference.py decode IN.wav --fps F      prints one line per frame: HH:MM:SS:FF drop
"""
import ctypes
import ctypes.util
import struct
import sys
import wave

LTC_TV_525_60, LTC_TV_625_50, LTC_TV_1125_60, LTC_TV_FILM_24 = 0, 1, 2, 3
LTC_BGF_DONT_TOUCH = 4


class SMPTETimecode(ctypes.Structure):
    _fields_ = [("timezone", ctypes.c_char * 6), ("years", ctypes.c_ubyte), ("months", ctypes.c_ubyte),
                ("days", ctypes.c_ubyte), ("hours", ctypes.c_ubyte), ("mins", ctypes.c_ubyte),
                ("secs", ctypes.c_ubyte), ("frame", ctypes.c_ubyte)]


def library():
    name = ctypes.util.find_library("ltc") or "libltc.so.11"
    lib = ctypes.CDLL(name)
    lib.ltc_encoder_create.restype = ctypes.c_void_p
    lib.ltc_encoder_create.argtypes = [ctypes.c_double, ctypes.c_double, ctypes.c_int, ctypes.c_int]
    lib.ltc_encoder_set_timecode.argtypes = [ctypes.c_void_p, ctypes.POINTER(SMPTETimecode)]
    lib.ltc_encoder_get_frame.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    lib.ltc_encoder_set_frame.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    lib.ltc_encoder_encode_frame.argtypes = [ctypes.c_void_p]
    lib.ltc_encoder_get_buffersize.restype = ctypes.c_size_t
    lib.ltc_encoder_get_buffersize.argtypes = [ctypes.c_void_p]
    lib.ltc_encoder_copy_buffer.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    lib.ltc_encoder_inc_timecode.argtypes = [ctypes.c_void_p]
    lib.ltc_encoder_free.argtypes = [ctypes.c_void_p]
    lib.ltc_decoder_create.restype = ctypes.c_void_p
    lib.ltc_decoder_create.argtypes = [ctypes.c_int, ctypes.c_int]
    lib.ltc_decoder_write_s16.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_longlong]
    lib.ltc_decoder_read.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    lib.ltc_decoder_free.argtypes = [ctypes.c_void_p]
    return lib


def rate_of(text):
    """(frames per second as a float, nominal fps, drop, standard)"""
    return {"24": (24.0, 24, False, LTC_TV_FILM_24), "25": (25.0, 25, False, LTC_TV_625_50),
            "30": (30.0, 30, False, LTC_TV_525_60),
            "29.97df": (30000 / 1001, 30, True, LTC_TV_525_60),
            "30000/1001df": (30000 / 1001, 30, True, LTC_TV_525_60)}[text]


def encode(path, tc, fps_text, seconds, sample_rate=48000):
    lib = library()
    fps, nominal, drop, standard = rate_of(fps_text)
    enc = lib.ltc_encoder_create(sample_rate, fps, standard, LTC_BGF_DONT_TOUCH)
    h, m, s, f = (int(x) for x in tc.replace(";", ":").split(":"))
    st = SMPTETimecode(b"+0000", 0, 0, 0, h, m, s, f)
    lib.ltc_encoder_set_timecode(enc, ctypes.byref(st))
    frame = ctypes.create_string_buffer(12)
    lib.ltc_encoder_get_frame(enc, frame)
    raw = bytearray(frame.raw)
    if drop:
        raw[1] |= 0x04  # the drop-frame flag, bit 10
    frame = ctypes.create_string_buffer(bytes(raw), 12)
    lib.ltc_encoder_set_frame(enc, frame)
    buf = ctypes.create_string_buffer(lib.ltc_encoder_get_buffersize(enc))
    out = bytearray()
    count = int(round(seconds * fps))
    for _ in range(count):
        lib.ltc_encoder_encode_frame(enc)
        n = lib.ltc_encoder_copy_buffer(enc, buf)
        for b in buf.raw[:n]:
            out += struct.pack("<h", (b - 128) * 256)
        lib.ltc_encoder_inc_timecode(enc)
    lib.ltc_encoder_free(enc)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(sample_rate)
        w.writeframes(bytes(out))


def decode(path, fps_text):
    """The frames libltc reads: [(label, drop flag)]."""
    lib = library()
    fps = rate_of(fps_text)[0]
    with wave.open(path, "rb") as w:
        rate, width, channels = w.getframerate(), w.getsampwidth(), w.getnchannels()
        data = w.readframes(w.getnframes())
    if width != 2 or channels != 1:
        raise ValueError("16-bit mono only")
    dec = lib.ltc_decoder_create(int(rate / fps), 64)
    ext = ctypes.create_string_buffer(512)
    frames = []
    step = 1024 * 2
    for at in range(0, len(data), step):
        chunk = data[at:at + step]
        cbuf = ctypes.create_string_buffer(chunk, len(chunk))
        lib.ltc_decoder_write_s16(dec, cbuf, len(chunk) // 2, at // 2)
        while lib.ltc_decoder_read(dec, ext):
            b = ext.raw[:10]
            fr = (b[1] & 3) * 10 + (b[0] & 15)
            se = (b[3] & 7) * 10 + (b[2] & 15)
            mi = (b[5] & 7) * 10 + (b[4] & 15)
            ho = (b[7] & 3) * 10 + (b[6] & 15)
            frames.append(("%02d:%02d:%02d:%02d" % (ho, mi, se, fr), bool(b[1] & 0x04)))
    lib.ltc_decoder_free(dec)
    return frames


def main(argv):
    if len(argv) >= 2 and argv[0] == "encode":
        opts = dict(zip(argv[2::2], argv[3::2]))
        encode(argv[1], opts["--tc"], opts["--fps"], float(opts["--seconds"]), int(opts.get("--rate", 48000)))
        return 0
    if len(argv) >= 2 and argv[0] == "decode":
        opts = dict(zip(argv[2::2], argv[3::2]))
        for label, drop in decode(argv[1], opts["--fps"]):
            print(label, int(drop))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
