/* The terminal's own mode, given back from anywhere.
 *
 * While the line editor runs, the terminal of standard input is in raw
 * mode (no line discipline, no echo).  Restore_Terminal_Mode puts back the
 * mode it had before; it only calls tcsetattr(), so a signal handler may
 * call it, and calling it again (or when the editor never ran) does
 * nothing harmful.  The editor registers it with atexit() as well.
 */

#ifndef OXL_TERMINAL_H
#define OXL_TERMINAL_H

#ifdef __cplusplus
extern "C" {
#endif

void Restore_Terminal_Mode(void);

#ifdef __cplusplus
}
#endif

#endif
