// EVENT! cells, the system port and the OS Events device.
//
// An event is what a device (or a script) puts into the system port's
// queue to tell a port that something happened.  The whole event fits in
// one cell of kind EVENT!:
//
// - extra: the type (a symbol of the boot word list; `none` for no type),
//   the flags (EVF_*) and the model (EVM_*), which says what the node is;
// - payload first: the node (a port's or object's varlist, a device
//   request, or a gob), marked by the collector when the cell's
//   FIRST_IS_NODE flag is set;
// - payload second: the data word.  For key and key-up events its low 16
//   bits are the key code (a codepoint up to 0xFFFF) and the next 16 the
//   key symbol (0: none); with EVF_HAS_XY the low 16 bits are x and the
//   next 16 y (signed); for other events it holds an integer code.  A code
//   is stored sign-extended over the whole word, so that for key events the
//   code and the key code are the same number.

#pragma once

#include <cstdint>

#include "sys-oxlval.hpp"
#include "sys-ext.hpp"
#include "oxl-device.hpp"
#include "sys-port.hpp"

struct OXLSPEC;


//=//// FLAGS AND MODELS //////////////////////////////////////////////////=//

constexpr uint8_t EVF_COPIED = 0x01;   // a drop-file's data is a string series
constexpr uint8_t EVF_HAS_XY = 0x02;
constexpr uint8_t EVF_DOUBLE = 0x04;
constexpr uint8_t EVF_CONTROL = 0x08;
constexpr uint8_t EVF_SHIFT = 0x10;

enum : uint8_t {
    EVM_DEVICE = 0,    // node: a device request; the port is its owner
    EVM_PORT = 1,      // node: the varlist of a PORT!
    EVM_OBJECT = 2,    // node: the varlist of an OBJECT!
    EVM_GUI = 3,       // node: a GOB!, or none; port: system/view/event-port
    EVM_CALLBACK = 4   // no node; port: system/ports/callback
};

// The event-port signal: raised when the system port's queue changes.
constexpr uint32_t SIG_EVENT_PORT = 0x8;


//=//// THE CELL //////////////////////////////////////////////////////////=//

struct Extra_Event {
    uint16_t type;     // symbol number of the type word
    uint8_t flags;     // EVF_*
    uint8_t model;     // EVM_*
    uint32_t unused;
};
static_assert(sizeof(Extra_Event) == 8);

struct Event_View {
    using Extra = Extra_Event;
};
inline constexpr Event_View Event{};

inline uint16_t VAL_EVENT_TYPE(const RELVAL *v) { return EXTRA(Event, v).type; }
inline uint8_t VAL_EVENT_FLAGS(const RELVAL *v) { return EXTRA(Event, v).flags; }
inline uint8_t VAL_EVENT_MODEL(const RELVAL *v) { return EXTRA(Event, v).model; }

inline void *VAL_EVENT_NODE(const RELVAL *v) { return PAYLOAD(Any, v).first.p; }
inline uint64_t VAL_EVENT_DATA(const RELVAL *v) { return PAYLOAD(Any, v).second.u; }

inline uint16_t VAL_EVENT_KEYCODE(const RELVAL *v) {
    return static_cast<uint16_t>(VAL_EVENT_DATA(v) & 0xFFFF);
}
inline uint16_t VAL_EVENT_KEYSYM(const RELVAL *v) {
    return static_cast<uint16_t>((VAL_EVENT_DATA(v) >> 16) & 0xFFFF);
}
inline int16_t VAL_EVENT_X(const RELVAL *v) {
    return static_cast<int16_t>(VAL_EVENT_DATA(v) & 0xFFFF);
}
inline int16_t VAL_EVENT_Y(const RELVAL *v) {
    return static_cast<int16_t>((VAL_EVENT_DATA(v) >> 16) & 0xFFFF);
}

// Sets the two 16-bit halves of the data's low 32 bits (the rest cleared).
inline void Set_Event_Halves(RELVAL *v, uint16_t low, uint16_t high) {
    PAYLOAD(Any, v).second.u = uint64_t{low} | (uint64_t{high} << 16);
}

// Sets the node; `is_node` says whether the collector is to mark it.
void Set_Event_Node(RELVAL *v, uint8_t model, void *node, bool is_node);

// An event with no type (`none`), no flags, model EVM_PORT and no node.
OXLVAL *Init_Event_Cell(RELVAL *out);


//=//// FIELDS AND HOOKS (t-event.cpp) ////////////////////////////////////=//

// The value of a field (a canon spelling) into out, or null when the field
// has no value.
OXLVAL *Get_Event_Var(OXLVAL *out, const RELVAL *event, const OXLSTR *canon);

// False when the field cannot take this value.
bool Set_Event_Var(RELVAL *event, const RELVAL *field, const OXLVAL *value);

// The SET-WORD!/value pairs of a block from its position.
void Set_Event_Vars(RELVAL *event, const RELVAL *head, OXLSPEC *specifier);

int CT_Event(const RELVAL *a, const RELVAL *b, int mode);
OXL_R PD_Event(OXLPVS *pvs, const RELVAL *picker, const OXLVAL *opt_setval);
OXL_R MAKE_Event(
    OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent, const OXLVAL *arg);
OXL_R TO_Event(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg);
void MF_Event(OXLMOLD *mo, const RELVAL *v, bool form);


//=//// SYSTEM PORT AND DEVICE (p-event.cpp) //////////////////////////////=//

extern OXLDEV Dev_Event;

// The native actor of the system port.
OXL_R Event_Actor(OXLFRM *frame, const OXLVAL *port, const OXLVAL *verb);

// Sleeps for up to `ms` milliseconds, or until a halt is requested.
void Event_Device_Sleep(uint32_t ms);


//=//// WAIT (mod-event.cpp) //////////////////////////////////////////////=//

constexpr uint32_t WAIT_NO_TIMEOUT = 0xFFFFFFFF;

// The wait loop: until one of `ports` (an array, or null) wakes, or the
// time-out (milliseconds, or WAIT_NO_TIMEOUT) passes.  Returns true when a
// halt was thrown, requested from outside or run by an awake function or
// the pump (the throw in out); otherwise out is LOGIC! true when a port
// woke and false when the time ran out.
bool Wait_Ports_Throws(
    OXLVAL *out, OXLARR *ports, uint32_t timeout, bool only);
