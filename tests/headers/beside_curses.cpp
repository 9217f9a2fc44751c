// beside_curses.cpp: a program's file that includes every public engine
// header beside <curses.h> and names of its own. It compiles only while
// those headers bring none of the DOS runtime's names (getch, kbhit, delay,
// DOS_...): a program sees them only when it includes pc/pcdos.h itself.
// Built with the tests; a collision fails the build.
#include <curses.h>

#include "host/power.h"
#include "orvane20.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "tevent.h"
#include "tfile.h"
#include "tkeybrd.h"
#include "tmemindex.h"
#include "tmemmgr.h"
#include "tobject.h"
#include "tptrlist.h"
#include "tscreen.h"
#include "tstring.h"
#include "ttimer.h"
#include "ttxtfile.h"

// A variable of a name clashes with a function of that name declared above.
int kbhit = 0;
int delay = 0;
int inp = 0;
int outp = 0;
int DOS_printf = 0;
int DOS_malloc = 0;
int DOS_fopen = 0;
int DOS_ReleaseTimeSlice = 0;

// curses' own getch stays callable.
int readKey() { return getch(); }
