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
#include <string>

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

// The line editor's terminal state: set when standard input and output
// are both terminals and the terminal could be put in raw mode, else null
// (input is then read as plain bytes).
struct STD_TERM;
extern STD_TERM *Term_IO;

// The line editor (readline-posix.cpp).  Init_Terminal puts the terminal
// of `inp` in raw mode, null when it cannot; Quit_Terminal gives the
// terminal its mode back.  Term_Insert writes what the program prints and
// follows it to know the current line (the prompt).
STD_TERM *Init_Terminal(int inp, int out);
void Quit_Terminal(STD_TERM *t);
void Term_Insert(STD_TERM *t, const uint8_t *data, size_t size, bool raw);

// How a line read by the editor ended: Enter (the line is appended to the
// string), ESC, a halt, or Ctrl-D on an empty line / the terminal's end.
enum class Line_Result { LINE, CANCELLED, HALTED, END };
Line_Result Read_Line(STD_TERM *t, std::string *out);

// Writes `size` bytes through Dev_StdIO, in chunks of at most 1,024 bytes
// (text is cut only between characters); a halt requested meanwhile stops
// it between chunks with the no-catch failure of the halt.
void Write_Standard_Output(const uint8_t *data, size_t size, bool raw);

// The length of the next chunk of `remaining` bytes at `data`.
size_t Stdio_Chunk_Length(const uint8_t *data, size_t remaining, bool raw);

// The console port's native actor.
OXL_R Console_Actor(OXLFRM *frame, const OXLVAL *port, const OXLVAL *verb);
