// The standard I/O device and what its port actor and natives share.
//
// Dev_StdIO ("Standard IO") reads descriptor 0 and writes descriptor 1.
// Its requests are bare oxlan_devreq records.  The device is opened once,
// when the extension loads (register-stdio-device); that first open looks
// at both descriptors and decides for good whether each is a terminal.
//
// A read that has nothing to read yet waits in poll() on standard input
// and on the halt wake-up descriptor, so a halt requested while a script
// waits for input ends the wait: the request then comes back with no bytes
// and STDIO_STATE_HALTED in its `state`, and the halt signal still pending
// for the evaluator's next step.

#pragma once

#include <cstddef>
#include <cstdint>

#include "sys-port.hpp"

// Request modes.
constexpr uint32_t XDM_NULL = 0x1;    // the device is the null device
constexpr uint32_t XDM_TEXT = 0x200;  // the data to write is UTF-8 text

// Request state: the last read was ended by a halt request.
constexpr uint16_t STDIO_STATE_HALTED = 0x1;

// Bytes one READ of the console port asks for.
constexpr uint32_t STDIO_READ_SIZE = 0x8000;

// Bytes of one write request; a text chunk ends on a character boundary
// at or after STDIO_TEXT_CHUNK_MIN.
constexpr size_t STDIO_CHUNK_MAX = 1024;
constexpr size_t STDIO_TEXT_CHUNK_MIN = 1020;

extern OXLDEV Dev_StdIO;

// Descriptors of standard output and input once the device is open (-1
// before, or when the process was started with that descriptor closed),
// and whether each is redirected (not a terminal).
extern int Std_Out;
extern int Std_Inp;
extern bool Redir_Out;
extern bool Redir_Inp;

// The line editor's terminal state.  The line editor is not part of this
// build: it stays null, and input from a terminal is read as plain bytes
// (a terminal in canonical mode hands them over a line at a time).
struct STD_TERM;
extern STD_TERM *Term_IO;

// Writes `size` bytes through Dev_StdIO, in chunks of at most 1,024 bytes
// (text is cut only between characters); a halt requested meanwhile stops
// it between chunks with the no-catch failure of the halt.
void Write_Standard_Output(const uint8_t *data, size_t size, bool raw);

// The length of the next chunk of `remaining` bytes at `data`.
size_t Stdio_Chunk_Length(const uint8_t *data, size_t remaining, bool raw);

// The console port's native actor.
OXL_R Console_Actor(OXLFRM *frame, const OXLVAL *port, const OXLVAL *verb);
