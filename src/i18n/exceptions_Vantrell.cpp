// The plain error classes are header-only; this unit exists so that the class tree has one home
// in the i18n library and its vtables are emitted once.
#include "i18n/exceptions_Vantrell.h"
