// Data hidden in the least significant bits of a 24-bit picture.
//
// The carrier's bytes form one bit stream: the picture's rows from its top
// row down (memory rows MaxY to 0 of a bottom-up plane), in each row the
// first 3 x Width - 2 bytes in memory order (B, G, R); the last pixel's G
// and R bytes and the row padding are never used. Stream byte 8 i + j
// carries bit j of payload byte i. The payload is four zero bytes, the
// length n as a little-endian i32, then n bytes. No key, type or checksum.
//
// A carrier that is not 8-bit with three channels (or none at all) makes
// every call return 0 and change nothing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ipl/ipl.h"

// The largest payload that fits: floor(H x (3 W - 2) / 8) - 8 bytes;
// negative when not even the header fits, 0 for a carrier of another kind.
int64_t HiddenDataCapacity(const IplImage* carrier);

// Hides size bytes of data: every stream byte moves by at most 1 so that its
// low bit is the payload's bit (an odd 255 that must carry 0 becomes 254).
// Stops after the last bit; where the stream ends first the rest is dropped
// while the header still says size (callers check HiddenDataCapacity
// first). Returns size, or 0 for another kind of carrier.
int WriteHiddenData(IplImage* carrier, const char* data, int size);
int WriteHiddenText(IplImage* carrier, const std::string& text);

// The stored length n, held to 0..capacity; 0 when the header does not fit
// or its first four bytes are not zero, since then nothing was hidden there
// (a picture's own low bits pass for a header once in 2^32). With a buffer,
// also copies the first min(size, n) data bytes into it.
int ReadHiddenData(const IplImage* carrier, char* buffer, int size);
// All n stored bytes as a string.
std::string ReadHiddenText(const IplImage* carrier);
