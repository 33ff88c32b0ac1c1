// The console line editor on a POSIX terminal.
//
// When standard input and output are both terminals, the terminal is put
// in raw mode (no line discipline, no echo; signals from the keyboard stay
// on, so Ctrl-C still raises SIGINT) and lines are read and edited here:
// the cursor moves, characters are inserted and deleted, earlier lines are
// recalled, and Tab calls the language's `tab-complete`.
//
// The editor also sees everything the program writes to standard output,
// so it knows what is on the terminal's current line (the prompt) and can
// redraw that line whole after each edit: carriage return, the prompt, the
// input, erase to the end, then the cursor moved back to its place.  A line
// wider than the terminal scrolls sideways so the cursor stays in view.
// Every codepoint is taken to fill one column.
//
// Keys come as bytes: UTF-8 for characters, control bytes, and the VT/xterm
// escape sequences of the arrows, Home, End and Delete.  A lone ESC is told
// from the start of a sequence by waiting a little for the next byte.

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sys-stdio.hpp"

#include "oxlan.h"
#include "oxl-terminal.h"

#include "sys-node.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-value.hpp"


// Lines kept for recall, besides the first, empty, entry.
constexpr size_t LINE_HISTORY_MAX = 300;

// How long a lone ESC waits for the rest of an escape sequence.
constexpr int ESCAPE_WAIT_MS = 50;

using Codepoints = std::vector<uint32_t>;

struct STD_TERM {
    int inp;
    int out;
    Codepoints prompt;  // what the program wrote on the current line
    Codepoints line;    // what the user typed
    size_t pos;         // cursor, in codepoints of `line`
    size_t scroll;      // first codepoint of `line` shown when it is wide
    uint32_t columns;
    uint8_t in_buf[256];
    size_t in_at;
    size_t in_len;
};


//=//// THE TERMINAL'S MODE ///////////////////////////////////////////////=//

static struct termios Saved_Mode;
static volatile sig_atomic_t Saved_Mode_Fd = -1;
static volatile sig_atomic_t Raw_Mode_On = 0;
static bool Restorer_Registered = false;

static volatile sig_atomic_t Window_Changed = 0;

extern "C" void Restore_Terminal_Mode(void)
{
    if (Raw_Mode_On and Saved_Mode_Fd != -1) {
        tcsetattr(Saved_Mode_Fd, TCSANOW, &Saved_Mode);
        Raw_Mode_On = 0;
    }
}

// The editor's mode: no line discipline, no echo, a read returns each
// byte as it comes.  Signals from the keyboard stay on.
static struct termios Raw_Of(const struct termios &mode)
{
    struct termios raw = mode;
    raw.c_lflag &= ~(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

// A program started by CALL that shares the terminal gets it in the mode
// it was found in, and the editor's mode comes back when the program is
// done.  Suspend_Terminal_Mode is true when the editor's mode was on (and
// Resume_Terminal_Mode is to be called).
extern "C" bool Suspend_Terminal_Mode(void)
{
    if (not Raw_Mode_On or Saved_Mode_Fd == -1)
        return false;
    Restore_Terminal_Mode();
    return true;
}

extern "C" void Resume_Terminal_Mode(void)
{
    if (Raw_Mode_On or Saved_Mode_Fd == -1)
        return;
    struct termios raw = Raw_Of(Saved_Mode);
    if (tcsetattr(Saved_Mode_Fd, TCSANOW, &raw) == 0)
        Raw_Mode_On = 1;
}

static void On_Window_Change(int)
{
    Window_Changed = 1;
}

// For a deadly signal nobody else handles: the terminal gets its mode
// back, then the signal does what it would have done.
static void On_Deadly_Signal(int sig)
{
    int saved = errno;
    Restore_Terminal_Mode();
    signal(sig, SIG_DFL);
    raise(sig);
    errno = saved;
}

static void Guard_Signal(int sig)
{
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0)
        return;
    if (not (old.sa_flags & SA_SIGINFO) and old.sa_handler == SIG_DFL) {
        struct sigaction act;
        memset(&act, 0, sizeof(act));
        act.sa_handler = &On_Deadly_Signal;
        sigemptyset(&act.sa_mask);
        sigaction(sig, &act, nullptr);
    }
}

static uint32_t Query_Columns(int fd)
{
    struct winsize ws;
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 and ws.ws_col != 0)
        return ws.ws_col;
    return 80;
}


//=//// OUTPUT ////////////////////////////////////////////////////////////=//

static void Write_All(int fd, const char *data, size_t size)
{
    while (size != 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN or errno == EWOULDBLOCK) {
                struct pollfd p = {fd, POLLOUT, 0};
                poll(&p, 1, -1);
                continue;
            }
            fail(oxlError_OS(errno));
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

static void Append_Utf8(std::string *s, uint32_t c)
{
    if (c < 0x80)
        s->push_back(static_cast<char>(c));
    else if (c < 0x800) {
        s->push_back(static_cast<char>(0xC0 | (c >> 6)));
        s->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    else if (c < 0x10000) {
        s->push_back(static_cast<char>(0xE0 | (c >> 12)));
        s->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        s->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    else {
        s->push_back(static_cast<char>(0xF0 | (c >> 18)));
        s->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        s->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        s->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

static void Append_Range(std::string *s, const Codepoints &cps, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        Append_Utf8(s, cps[i]);
}

// Decodes UTF-8 leniently (a byte that starts no valid character becomes
// U+FFFD) and appends the codepoints.
static void Decode_Utf8(Codepoints *into, const uint8_t *p, size_t size)
{
    size_t i = 0;
    while (i < size) {
        uint8_t b = p[i];
        uint32_t c;
        size_t more;
        if (b < 0x80) { c = b; more = 0; }
        else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; more = 1; }
        else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; more = 2; }
        else if ((b & 0xF8) == 0xF0) { c = b & 0x07; more = 3; }
        else { into->push_back(0xFFFD); ++i; continue; }
        bool ok = true;
        for (size_t k = 1; k <= more; ++k) {
            if (i + k >= size or (p[i + k] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        if (not ok) {
            into->push_back(0xFFFD);
            ++i;
            continue;
        }
        into->push_back(c);
        i += more + 1;
    }
}

// Redraws the current line: the prompt and the input, the cursor at `pos`.
static void Show_Line(STD_TERM *t)
{
    if (Window_Changed) {
        Window_Changed = 0;
        t->columns = Query_Columns(t->out);
    }

    size_t width = t->columns > 1 ? t->columns - 1 : 1;
    size_t prompt_len = t->prompt.size();
    if (prompt_len + 8 > width)  // no room left beside the prompt
        prompt_len = 0;
    size_t room = width - prompt_len;

    size_t from = 0;
    size_t to = t->line.size();
    if (to > room) {
        if (t->pos < t->scroll)
            t->scroll = t->pos;
        if (t->pos > t->scroll + room)
            t->scroll = t->pos - room;
        if (t->scroll > to)
            t->scroll = 0;
        from = t->scroll;
        if (to > from + room)
            to = from + room;
    }
    else
        t->scroll = 0;

    std::string s = "\r";
    Append_Range(&s, t->prompt, t->prompt.size() - prompt_len, t->prompt.size());
    Append_Range(&s, t->line, from, to);
    s += "\x1b[K";
    if (to > t->pos) {
        char move[32];
        snprintf(move, sizeof(move), "\x1b[%zuD", to - t->pos);
        s += move;
    }
    Write_All(t->out, s.data(), s.size());
}

static void Beep(STD_TERM *t)
{
    Write_All(t->out, "\a", 1);
}


//=//// INPUT /////////////////////////////////////////////////////////////=//

// Results of Read_Byte besides a byte.
constexpr int BYTE_TIMEOUT = -1;
constexpr int BYTE_HALT = -2;
constexpr int BYTE_END = -3;

// The next byte typed; waits at most `wait_ms` (-1: for ever).  A halt
// ends the wait only when it is still to be taken.
static int Read_Byte(STD_TERM *t, int wait_ms)
{
    if (t->in_at < t->in_len)
        return t->in_buf[t->in_at++];

    int halt_fd = OS_Halt_Wakeup_Fd();
    while (true) {
        struct pollfd polls[2];
        polls[0] = {t->inp, POLLIN, 0};
        polls[1] = {halt_fd, POLLIN, 0};
        int ready = poll(polls, halt_fd == -1 ? 1 : 2, wait_ms);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            fail(oxlError_OS(errno));
        }
        if (ready == 0)
            return BYTE_TIMEOUT;
        if (halt_fd != -1 and (polls[1].revents & POLLIN)) {
            OS_Drain_Halt_Wakeup();
            if (Eval_Signals.load() & SIG_HALT)
                return BYTE_HALT;
        }
        if (polls[0].revents == 0)
            continue;
        ssize_t n = read(t->inp, t->in_buf, sizeof(t->in_buf));
        if (n > 0) {
            t->in_at = 1;
            t->in_len = static_cast<size_t>(n);
            return t->in_buf[0];
        }
        if (n == 0)
            return BYTE_END;
        if (errno == EINTR or errno == EAGAIN or errno == EWOULDBLOCK)
            continue;
        if (errno == EIO)  // the terminal hung up
            return BYTE_END;
        fail(oxlError_OS(errno));
    }
}

enum Key : int32_t {
    KEY_NONE = -1,
    KEY_HALT = -2,
    KEY_END_OF_INPUT = -3,
    KEY_ESCAPE = -10,
    KEY_UP = -11,
    KEY_DOWN = -12,
    KEY_LEFT = -13,
    KEY_RIGHT = -14,
    KEY_HOME = -15,
    KEY_END = -16,
    KEY_DELETE = -17
};

static int32_t Key_Of_Byte_Result(int b)
{
    return b == BYTE_HALT ? KEY_HALT : KEY_END_OF_INPUT;
}

// Decodes what follows ESC: a CSI (ESC [) or SS3 (ESC O) sequence, or
// nothing within a short wait (the ESC key itself).
static int32_t Read_Escape(STD_TERM *t)
{
    int b = Read_Byte(t, ESCAPE_WAIT_MS);
    if (b == BYTE_TIMEOUT)
        return KEY_ESCAPE;
    if (b < 0)
        return Key_Of_Byte_Result(b);
    if (b == 0x1B)  // ESC ESC: the first one was the key
        return KEY_ESCAPE;
    if (b != '[' and b != 'O')
        return KEY_NONE;  // Alt with a key: not used

    unsigned param = 0;
    bool any = false;
    while (true) {
        int c = Read_Byte(t, ESCAPE_WAIT_MS);
        if (c == BYTE_TIMEOUT)
            return KEY_NONE;
        if (c < 0)
            return Key_Of_Byte_Result(c);
        if (c >= '0' and c <= '9') {
            if (not any or param < 10000)
                param = param * 10 + static_cast<unsigned>(c - '0');
            any = true;
            continue;
        }
        if (c == ';') {  // modifiers follow; the first number decides
            while (true) {
                c = Read_Byte(t, ESCAPE_WAIT_MS);
                if (c == BYTE_TIMEOUT)
                    return KEY_NONE;
                if (c < 0)
                    return Key_Of_Byte_Result(c);
                if (not ((c >= '0' and c <= '9') or c == ';'))
                    break;
            }
        }
        if (c < 0x40 or c > 0x7E) {
            if (c >= 0x20 and c < 0x40)
                continue;  // other parameter and intermediate bytes
            return KEY_NONE;
        }
        switch (c) {
          case 'A': return KEY_UP;
          case 'B': return KEY_DOWN;
          case 'C': return KEY_RIGHT;
          case 'D': return KEY_LEFT;
          case 'H': return KEY_HOME;
          case 'F': return KEY_END;
          case '~':
            switch (param) {
              case 1: case 7: return KEY_HOME;
              case 4: case 8: return KEY_END;
              case 3: return KEY_DELETE;
              default: return KEY_NONE;
            }
          default:
            return KEY_NONE;
        }
    }
}

// The next key: a codepoint (0 and up) or a KEY_ value.
static int32_t Read_Key(STD_TERM *t)
{
    int b = Read_Byte(t, -1);
    if (b < 0)
        return Key_Of_Byte_Result(b);
    if (b == 0x1B)
        return Read_Escape(t);
    if (b < 0x80)
        return b;

    size_t more;
    uint32_t c;
    if ((b & 0xE0) == 0xC0) { c = b & 0x1F; more = 1; }
    else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; more = 2; }
    else if ((b & 0xF8) == 0xF0) { c = b & 0x07; more = 3; }
    else return 0xFFFD;
    for (size_t k = 0; k < more; ++k) {
        int n = Read_Byte(t, ESCAPE_WAIT_MS);
        if (n == BYTE_TIMEOUT)
            return 0xFFFD;
        if (n < 0)
            return Key_Of_Byte_Result(n);
        if ((n & 0xC0) != 0x80) {
            --t->in_at;  // not ours: it starts the next key
            return 0xFFFD;
        }
        c = (c << 6) | (static_cast<uint32_t>(n) & 0x3F);
    }
    if (c > 0x10FFFF or (c >= 0xD800 and c <= 0xDFFF))
        return 0xFFFD;
    return static_cast<int32_t>(c);
}


//=//// THE TERMINAL //////////////////////////////////////////////////////=//

static std::vector<Codepoints> Line_History;
static size_t Line_History_Index;

STD_TERM *Init_Terminal(int inp, int out)
{
    struct termios mode;
    if (tcgetattr(inp, &mode) != 0)
        return nullptr;

    Saved_Mode = mode;
    Saved_Mode_Fd = inp;

    struct termios raw = Raw_Of(mode);
    // TCSANOW: what was typed ahead is kept for the editor.
    if (tcsetattr(inp, TCSANOW, &raw) != 0) {
        Saved_Mode_Fd = -1;
        return nullptr;
    }
    Raw_Mode_On = 1;

    if (not Restorer_Registered) {
        atexit(&Restore_Terminal_Mode);
        Restorer_Registered = true;
    }
    Guard_Signal(SIGHUP);
    Guard_Signal(SIGTERM);
    Guard_Signal(SIGINT);
    Guard_Signal(SIGQUIT);

    struct sigaction act;
    memset(&act, 0, sizeof(act));
    act.sa_handler = &On_Window_Change;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &act, nullptr);

    STD_TERM *t = new STD_TERM();
    t->inp = inp;
    t->out = out;
    t->pos = 0;
    t->scroll = 0;
    t->columns = Query_Columns(out);
    t->in_at = 0;
    t->in_len = 0;

    Line_History.clear();
    Line_History.emplace_back();  // the first entry stays empty
    Line_History_Index = 0;
    return t;
}

void Quit_Terminal(STD_TERM *t)
{
    Restore_Terminal_Mode();
    signal(SIGWINCH, SIG_DFL);
    delete t;
    Line_History.clear();
}

void Term_Insert(STD_TERM *t, const uint8_t *data, size_t size, bool raw)
{
    if (raw) {  // bytes go out as they are; after a newline the line is new
        Write_All(t->out, reinterpret_cast<const char *>(data), size);
        if (memchr(data, '\n', size) != nullptr)
            t->prompt.clear();
        return;
    }

    // Tabs are shown as four spaces, so every codepoint of the line fills
    // one column.
    std::string shown;
    size_t last_newline = SIZE_MAX;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\t')
            shown += "    ";
        else
            shown.push_back(static_cast<char>(data[i]));
        if (data[i] == '\n')
            last_newline = shown.size();
    }
    Write_All(t->out, shown.data(), shown.size());

    const uint8_t *rest = reinterpret_cast<const uint8_t *>(shown.data());
    size_t rest_size = shown.size();
    if (last_newline != SIZE_MAX) {
        t->prompt.clear();
        rest += last_newline;
        rest_size -= last_newline;
    }
    Decode_Utf8(&t->prompt, rest, rest_size);
}


//=//// THE LINE READER ///////////////////////////////////////////////////=//

static void Insert_Codepoint(STD_TERM *t, uint32_t c)
{
    t->line.insert(t->line.begin() + static_cast<ptrdiff_t>(t->pos), c);
    ++t->pos;
}

static void Replace_Line(STD_TERM *t, const Codepoints &with)
{
    t->line = with;
    t->pos = t->line.size();
}

// Calls the language's `tab-complete` with the input and the cursor; the
// input becomes the text it leaves, the cursor the position it returns.
static void Tab_Complete(STD_TERM *t)
{
    std::string utf8;
    Append_Range(&utf8, t->line, 0, t->line.size());
    OXLVAL *text = oxlSizedText(utf8.data(), utf8.size());
    int64_t at = oxlUnboxInteger(
        "tab-complete", text, oxlR(oxlInteger(static_cast<int64_t>(t->pos))), oxlEND
    );
    size_t size;
    unsigned char *bytes = oxlBytes(&size, text, oxlEND);
    oxlRelease(text);
    Codepoints got;
    Decode_Utf8(&got, bytes, size);
    oxlFree(bytes);
    t->line = got;
    if (at < 0)
        at = 0;
    t->pos = static_cast<uint64_t>(at) > t->line.size()
        ? t->line.size() : static_cast<size_t>(at);
}

Line_Result Read_Line(STD_TERM *t, std::string *out)
{
    t->line.clear();
    t->pos = 0;
    t->scroll = 0;
    Line_History_Index = Line_History.size();

    // Keys typed ahead are taken in a run: the line is redrawn once the
    // bytes read so far are used up.
    bool dirty = false;
    Line_Result result;
    while (true) {
        int32_t key = Read_Key(t);
        bool redraw = true;
        switch (key) {
          case KEY_HALT:
            result = Line_Result::HALTED;
            goto finished;

          case KEY_END_OF_INPUT:
            result = Line_Result::END;
            goto finished;

          case '\r':
          case '\n':
            result = Line_Result::LINE;
            goto finished;

          case KEY_ESCAPE:
            result = Line_Result::CANCELLED;
            goto finished;

          case 0x04:  // Ctrl-D: end of input on an empty line, else delete
            if (t->line.empty()) {
                result = Line_Result::END;
                goto finished;
            }
            [[fallthrough]];
          case KEY_DELETE:
            if (t->pos < t->line.size())
                t->line.erase(t->line.begin() + static_cast<ptrdiff_t>(t->pos));
            break;

          case 0x7F:  // DEL and BS both erase backwards
          case 0x08:
            if (t->pos > 0) {
                --t->pos;
                t->line.erase(t->line.begin() + static_cast<ptrdiff_t>(t->pos));
            }
            break;

          case KEY_LEFT:
          case 0x02:  // Ctrl-B
            if (t->pos > 0)
                --t->pos;
            break;

          case KEY_RIGHT:
          case 0x06:  // Ctrl-F
            if (t->pos < t->line.size())
                ++t->pos;
            break;

          case KEY_HOME:
          case 0x01:  // Ctrl-A
            t->pos = 0;
            break;

          case KEY_END:
          case 0x05:  // Ctrl-E
            t->pos = t->line.size();
            break;

          case 0x0B:  // Ctrl-K: clear to the end
            t->line.resize(t->pos);
            break;

          case KEY_UP:
          case KEY_DOWN:
            if (key == KEY_UP) {
                if (Line_History_Index == 0)
                    Beep(t);
                else
                    --Line_History_Index;
                if (Line_History_Index == 0)
                    Beep(t);
            }
            else
                ++Line_History_Index;
            if (Line_History_Index < Line_History.size())
                Replace_Line(t, Line_History[Line_History_Index]);
            else {
                t->line.clear();
                t->pos = 0;
                Line_History_Index = Line_History.size();
            }
            break;

          case '\t':
            Tab_Complete(t);
            break;

          case KEY_NONE:
            redraw = false;
            break;

          default:
            if (key < 0x20)  // other control keys are not used
                redraw = false;
            else
                Insert_Codepoint(t, static_cast<uint32_t>(key));
            break;
        }
        dirty = dirty or redraw;
        if (dirty and t->in_at >= t->in_len) {
            Show_Line(t);
            dirty = false;
        }
    }

  finished:
    if (result == Line_Result::LINE) {
        if (Line_History.size() >= LINE_HISTORY_MAX + 1)
            Line_History.erase(Line_History.begin() + 1);
        Line_History.push_back(t->line);
        Append_Range(out, t->line, 0, t->line.size());
    }
    if (result != Line_Result::HALTED) {
        // The line is shown whole, then left.
        t->pos = t->line.size();
        Show_Line(t);
    }
    Write_All(t->out, "\n", 1);
    t->prompt.clear();
    t->line.clear();
    t->pos = 0;
    return result;
}
