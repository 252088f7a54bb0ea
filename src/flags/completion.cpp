#include "flags/parser.h"
