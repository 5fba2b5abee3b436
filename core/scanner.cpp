#include "core/scanner.h"
