#include "credsbroker/credsbroker.h"
